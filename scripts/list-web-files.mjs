// Writes the site's service worker: src/platform/web/service_worker.js with
// the list of every other file of the site and its content's SHA-256, so
// that each build's worker differs where a file does. scripts/build-web.sh
// runs it on the finished site.
//   node scripts/list-web-files.mjs SOURCE_WORKER SITE
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

const [source, site] = process.argv.slice(2);
const WorkerName = 'service_worker.js';
const Placeholder = 'const SiteFiles = [];';

const worker = fs.readFileSync(source, 'utf8');
if (!worker.includes(Placeholder)) {
  console.error(`list-web-files.mjs: ${source} lacks "${Placeholder}"`);
  process.exit(1);
}
const files = fs.readdirSync(site, { recursive: true })
  .map((entry) => entry.split(path.sep).join('/'))
  .filter((name) => name !== WorkerName && fs.statSync(path.join(site, name)).isFile())
  .sort()
  .map((name) => [name, crypto.createHash('sha256').update(fs.readFileSync(path.join(site, name))).digest('hex')]);
const lines = files.map((file) => `  ${JSON.stringify(file)},`).join('\n');
const output = path.join(site, WorkerName);
fs.writeFileSync(`${output}.partial`, worker.replace(Placeholder, () => `const SiteFiles = [\n${lines}\n];`));
fs.renameSync(`${output}.partial`, output);
