// Prints each file of pages/dist with its size and its brotli size (the
// packer's quality), the figures the asset table carries.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';

const dist = join(import.meta.dirname, '..', 'dist');

function files(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? files(path) : [path];
  });
}

let total = 0;
let totalStored = 0;
for (const path of files(dist).sort()) {
  const bytes = readFileSync(path);
  const stored = brotliCompressSync(bytes, {
    params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length },
  }).length;
  total += bytes.length;
  totalStored += stored;
  console.log(`${String(bytes.length).padStart(9)} ${String(stored).padStart(8)}  ${relative(dist, path)}`);
}
console.log(`${String(total).padStart(9)} ${String(totalStored).padStart(8)}  (all files: bytes, brotli)`);
