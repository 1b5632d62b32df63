// The records that cross between the page and the native core, in the JSON shape the core writes
// and reads. They are written once, in config/page_contract.json, which the core's build reads
// too; scripts/page_contract.mjs turns it into generated/page_contract.ts. Absent values arrive
// as null, never as missing members; byte counts are integers.
export type {
  InstallContext,
  InstalledLauncher,
  InstallPhase,
  InstallProgress,
  Options,
} from './generated/page_contract';
