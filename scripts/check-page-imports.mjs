// Fails when a screen of the page imports another screen's folder, when the shared screen
// pieces (screens/common) import a screen, or when the page's modules import each other in a
// circle. A screen may import only its own folder and the layers below the screens.
import { readdirSync, readFileSync, statSync, existsSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const src = join(root, 'ui', 'src');
const below = new Set(['screens/common', 'engine', 'state', 'kit', 'charts', 'format', 'table', 'overlays', 'styles']);

function files(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return files(path);
    return /\.(ts|tsx)$/.test(name) && !name.endsWith('.d.ts') ? [path] : [];
  });
}

// The module an import names, or null for a package.
function target(from, spec) {
  let base;
  if (spec.startsWith('@/')) base = join(src, spec.slice(2));
  else if (spec.startsWith('.')) base = resolve(dirname(from), spec);
  else return null;
  for (const ext of ['', '.ts', '.tsx', '/index.ts', '/index.tsx']) {
    const path = base + ext;
    if (existsSync(path) && statSync(path).isFile()) return path;
  }
  return base;
}

// The layer a file of ui/src belongs to: "screens/<screen>" or the top folder.
function layer(path) {
  const parts = relative(src, path).split('/');
  return parts[0] === 'screens' && parts.length > 2 ? `screens/${parts[1]}` : parts[0];
}

const all = files(src);
const edges = new Map();
const faults = [];
for (const file of all) {
  const text = readFileSync(file, 'utf8');
  const from = layer(file);
  const to = [];
  const lines = text.split('\n');
  lines.forEach((line, i) => {
    const m = /^\s*(?:import|export)\b[^'"]*?from\s+['"]([^'"]+)['"]/.exec(line) ?? /^\s*import\s+['"]([^'"]+)['"]/.exec(line);
    // Multi-line imports end on the line that names the module.
    const spec = m?.[1] ?? /^\}\s+from\s+['"]([^'"]+)['"]/.exec(line)?.[1];
    if (!spec) return;
    const path = target(file, spec);
    if (!path) return;
    if (/\.(ts|tsx)$/.test(path)) to.push(path);
    // Data from outside the page (the countries file) is no layer.
    if (relative(src, path).startsWith('..')) return;
    const into = layer(path);
    if (from.startsWith('screens/') && into !== from && !below.has(into)) {
      faults.push(`ui/src/${relative(src, file)}:${i + 1}: imports ${spec} (${into}), neither ${from} nor a layer below the screens`);
    }
  });
  edges.set(file, to);
}

// Import circles: a depth-first walk that reports each circle once, by its first module.
const state = new Map();
const stack = [];
function walk(file) {
  state.set(file, 'open');
  stack.push(file);
  for (const next of edges.get(file) ?? []) {
    if (state.get(next) === 'open') {
      const circle = stack.slice(stack.indexOf(next)).concat(next);
      faults.push(`import circle: ${circle.map((p) => relative(src, p)).join(' -> ')}`);
    } else if (!state.has(next) && edges.has(next)) walk(next);
  }
  stack.pop();
  state.set(file, 'done');
}
for (const file of all) if (!state.has(file)) walk(file);

for (const fault of faults) console.error(fault);
process.exit(faults.length ? 1 : 0);
