// Writes src/generated/page_contract.ts from config/page_contract.json, the contract between the
// page and the core (cmake/PageContract.cmake checks it entry by entry and writes the core's side):
// the records as interfaces, the progress record as a union over its phases, and the commands and
// events with their arguments, answers and payloads, so that the page cannot call a name or read
// a member the core does not have. Run before every type check, build and test run (package.json,
// ui/CMakeLists.txt); the file is replaced only when its text changes, never half-written.
import {
  existsSync,
  mkdirSync,
  readFileSync,
  renameSync,
  utimesSync,
  writeFileSync,
} from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const ui = join(dirname(fileURLToPath(import.meta.url)), '..');
const source = join(ui, '..', 'config', 'page_contract.json');
const output = join(ui, 'src', 'generated', 'page_contract.ts');

const contract = JSON.parse(readFileSync(source, 'utf8'));

/** The TypeScript type of a contract type: bytes are numbers, a trailing ? adds null. */
function tsType(type) {
  const nullable = type.endsWith('?');
  const bare = nullable ? type.slice(0, -1) : type;
  const base =
    { string: 'string', boolean: 'boolean', bytes: 'number', null: 'null' }[bare] ?? bare;
  return nullable ? `${base} | null` : base;
}

const members = (list) => list.map(([name, type]) => ` ${name}: ${tsType(type)};`).join('');
const quoted = (name) => (/^[A-Za-z_$][\w$]*$/.test(name) ? name : `'${name}'`);

const [progressName, discriminator, phases] = contract.progress;
const lines = [
  '// Generated from config/page_contract.json by scripts/page_contract.mjs: the names the page and',
  '// the core share. Edit the contract, not this file.',
  '',
];
for (const [name, list] of contract.records) {
  lines.push(`export interface ${name} {${members(list)} }`, '');
}
lines.push(`export type InstallPhase = ${phases.map(([phase]) => `'${phase}'`).join(' | ')};`, '');
lines.push(
  `export type ${progressName} =`,
  ...phases.map(([phase, list]) => `  | { ${discriminator}: '${phase}';${members(list)} }`),
  '',
);
lines.push(
  '/** Each command of the core: its arguments object (if any) and its answer. */',
  'export interface Commands {',
);
for (const [name, args, answer] of contract.commands) {
  // The arguments as a tuple, empty for a command that takes none, so that a call spreads it.
  const argType = args.length === 0 ? '[]' : `[{${members(args)} }]`;
  lines.push(`  ${quoted(name)}: { args: ${argType}; answer: ${tsType(answer)} };`);
}
lines.push('}', '', '/** Each event the core sends: its payload. */', 'export interface Events {');
for (const [name, payload] of contract.events) lines.push(`  ${quoted(name)}: ${tsType(payload)};`);
lines.push('}', '');

const text = lines.join('\n');
if (!existsSync(output) || readFileSync(output, 'utf8') !== text) {
  mkdirSync(dirname(output), { recursive: true });
  // Written aside and renamed, so that a build reading the module meanwhile never sees half of it.
  const partial = `${output}.${process.pid}.partial`;
  writeFileSync(partial, text);
  renameSync(partial, output);
} else {
  // Unchanged: only marked as new, so that a build tool sees it is up to date.
  const now = new Date();
  utimesSync(output, now, now);
}
