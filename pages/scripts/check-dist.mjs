// Checks that pages/dist has the layout the asset packer expects: the two
// documents, one shared chunk, one script per page, the main page's style
// sheet and the two pictures, nothing else.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';

const dist = join(import.meta.dirname, '..', 'dist');
const problems = [];

function listFiles(dir, prefix = '') {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? listFiles(path, `${prefix}${name}/`) : [`${prefix}${name}`];
  });
}

const TAG = '[A-Za-z0-9_-]{8}';
const expected = {
  'index.html': /^index\.html$/,
  'overlay.html': /^overlay\.html$/,
  'Tarnel-logos_white.png': /^Tarnel-logos_white\.png$/,
  'tarnel.svg': /^tarnel\.svg$/,
  shared: new RegExp(`^assets/Close-${TAG}\\.js$`),
  main: new RegExp(`^assets/main-${TAG}\\.js$`),
  css: new RegExp(`^assets/main-${TAG}\\.css$`),
  overlay: new RegExp(`^assets/overlay-${TAG}\\.js$`),
};

let files = [];
try {
  files = listFiles(dist);
} catch {
  problems.push(`no ${dist}; run npm run build first`);
}

const found = {};
for (const [what, pattern] of Object.entries(expected)) {
  const matches = files.filter((f) => pattern.test(f));
  if (matches.length !== 1) problems.push(`${what}: expected one file, found ${matches.length}`);
  found[what] = matches[0];
}
const known = new Set(Object.values(found));
for (const f of files) if (!known.has(f)) problems.push(`unexpected file ${f}`);

function checkDocument(name, script, stylesheet) {
  if (!found[name] || !found[script] || !found.shared) return;
  const html = readFileSync(join(dist, name), 'utf8');
  const wants = [
    `<script type="module" crossorigin src="/${found[script]}"></script>`,
    `<link rel="modulepreload" crossorigin href="/${found.shared}">`,
    '<link rel="icon" type="image/svg+xml" href="/tarnel.svg" />',
    '<div id="root"></div>',
  ];
  if (stylesheet) wants.push(`<link rel="stylesheet" crossorigin href="/${found.css}">`);
  for (const want of wants) if (!html.includes(want)) problems.push(`${name} lacks ${want}`);
  if (!stylesheet && html.includes('/assets/main-')) problems.push(`${name} names the main page's files`);
}
checkDocument('index.html', 'main', true);
checkDocument('overlay.html', 'overlay', false);

// Both page scripts must import the shared chunk and nothing else local.
for (const script of ['main', 'overlay']) {
  if (!found[script]) continue;
  const code = readFileSync(join(dist, found[script]), 'utf8');
  const imports = [...code.matchAll(/from\s*["']\.\/([^"']+)["']/g)].map((m) => `assets/${m[1]}`);
  for (const target of imports) {
    if (target !== found.shared) problems.push(`${found[script]} imports ${target}`);
  }
}

if (problems.length) {
  for (const p of problems) console.error(`check-dist: ${p}`);
  process.exit(1);
}
console.log(`check-dist: ${files.length} files as expected`);
