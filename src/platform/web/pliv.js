// The page: loads the module and the data set, checks the data set, then
// draws a still frame (?at=MS&tod=HH:MM:SS.mmm), times the composition
// (?bench=N), or offers runs, which a click, tap or key starts.
import createPliv from './pliv.mjs';
import { describeFailure, PageFailure } from './failure.js';
import { compileWasm, decodeSoundtrack, fetchDataSet, readEmbeddedParts } from './loading.js';
import { callPliv, instantiatePliv, listDataFiles } from './pliv_module.js';
import { offerRuns } from './run.js';
import { drawStill, timeComposition } from './stills.js';
import { setState, startLayout } from './view.js';

async function main() {
  const params = new URLSearchParams(location.search);
  startLayout();
  setState('loading', 'Loading…');
  const base = new URL(params.get('data') ?? 'data/', location.href);
  if (!base.pathname.endsWith('/')) base.pathname += '/';
  const parts = readEmbeddedParts();
  const [compiled, jpegCompiled] = await Promise.all([
    compileWasm('pliv.wasm', parts), compileWasm('jpeg-turbo.wasm', parts)]);
  let files = null;
  const instantiate = (web) => instantiatePliv({ createPliv, compiled, jpegCompiled, web, files });
  const names = listDataFiles(await instantiate({}));
  files = await fetchDataSet(names, base, parts);
  const checking = await instantiate({});
  const checked = callPliv(checking, 'check_data');
  if (checked.exit !== undefined) throw new PageFailure(checked.message);
  if (params.has('at')) {
    await drawStill(instantiate, params);
  } else if (params.has('bench')) {
    await timeComposition(instantiate, Number(params.get('bench')) || 600);
  } else {
    const name = names[names.length - 1];
    offerRuns(instantiate, { name, buffer: await decodeSoundtrack(files.get(name)) }, params,
              checking);
  }
}

main().catch((error) => setState('error', describeFailure(error)));
