// Writes the whole demo as one HTML file that plays opened from file://:
// the page's modules bundled into one inline module script, the style
// inline, and the two WebAssembly modules and the data set as base64 in a
// JSON block that loading.js reads instead of fetching. scripts/build-web.sh
// runs it.
//   node scripts/bundle-web.mjs SITE OUTPUT
import fs from 'node:fs';
import path from 'node:path';

const [site, output] = process.argv.slice(2);
const Entry = './pliv.js';
const Parts = ['pliv.wasm', 'jpeg-turbo.wasm'];
const ImportLine = /^import (?:(\w+)|\{([^}]*)\}) from '(\.\/[\w.-]+)';$/gm;
const ExportDeclaration = /^export (?=(?:async function|function|class|const|let) )/gm;
const ExportedName = /^export (?:async function|function|class|const|let) (\w+)/gm;
const DefaultExport = /^export default (\w+);$/m;

function fail(reason) {
  console.error(`bundle-web.mjs: ${reason}`);
  process.exit(1);
}

// Each module once, those it imports first, as a block that takes its
// imports from `modules` and leaves its exports there.
function bundle(name, done, blocks) {
  if (done.has(name)) return;
  done.add(name);
  const text = fs.readFileSync(path.join(site, name), 'utf8');
  const body = text.replace(ImportLine, (line, single, named, from) => {
    bundle(from, done, blocks);
    return single ? `const ${single} = modules['${from}'].default;`
                  : `const {${named}} = modules['${from}'];`;
  });
  const names = [...body.matchAll(ExportedName)].map((match) => match[1]);
  const fallback = DefaultExport.exec(body);
  const exported = [...names, ...(fallback ? [`default: ${fallback[1]}`] : [])];
  if (/^\s*(import|export)\b/m.test(body.replace(ImportLine, '').replace(ExportDeclaration, '')
    .replace(DefaultExport, ''))) {
    fail(`${name} has an import or export this bundler does not take`);
  }
  blocks.push(`{\n${body.replace(ExportDeclaration, '').replace(DefaultExport, '')}\n` +
              `modules['${name}'] = { ${exported.join(', ')} };\n}`);
}

const blocks = [];
bundle(Entry, new Set(), blocks);
const script = `const modules = {};\n${blocks.join('\n')}\n`;
if (/<\/script|<!--/i.test(script)) fail('the bundle holds text that would end its script element');

const parts = {};
for (const name of Parts) parts[name] = fs.readFileSync(path.join(site, name)).toString('base64');
const dataRoot = path.join(site, 'data');
for (const entry of fs.readdirSync(dataRoot, { recursive: true })) {
  const file = path.join(dataRoot, entry);
  if (fs.statSync(file).isFile()) {
    parts[`data/${entry.split(path.sep).join('/')}`] = fs.readFileSync(file).toString('base64');
  }
}

let page = fs.readFileSync(path.join(site, 'index.html'), 'utf8');
const style = fs.readFileSync(path.join(site, 'pliv.css'), 'utf8');
const replacements = [
  [/<script type="module" id="file-notice">[\s\S]*?<\/script>\n/, ''],
  ['<link rel="stylesheet" href="pliv.css">', `<style>\n${style}</style>`],
  ['<script type="module" src="pliv.js"></script>',
   `<script type="application/json" id="pliv-parts">${JSON.stringify(parts)}</script>\n` +
   `<script type="module">\n${script}</script>`],
];
for (const [from, to] of replacements) {
  if (!page.match(from)) fail(`index.html lacks ${from}`);
  page = page.replace(from, () => to);
}
fs.writeFileSync(`${output}.partial`, page);
fs.renameSync(`${output}.partial`, output);
