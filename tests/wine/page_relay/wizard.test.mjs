// The installer program under Wine with the real page in Chromium, through the
// page relay: its window, its runtime's requests and web messages all go
// through the program's own handlers. As a Windows user named "joão", the
// test walks the wizard to the completion screen and "Abrir o launcher", with
// a screenshot of every screen and a renderer reported hung during the
// download, and checks the window buttons and a call from
// another origin. Run by CTest (tests/wine/page_relay.cmake),
// which passes the paths below in the environment.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import {
  copyFileSync,
  chmodSync,
  existsSync,
  mkdirSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { PageRelay, programOrigin } from './relay.mjs';

const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set`);
  return value;
};
const source = env('QUELLMAR_SOURCE');
const out = env('QUELLMAR_RELAY_OUT');
const wine = env('QUELLMAR_WINE');
const installer = env('QUELLMAR_INSTALLER');
const { chromium } = createRequire(join(source, 'ui', 'package.json'))('playwright-core');
const facts = Object.fromEntries(
  readFileSync(join(source, 'config/product.env'), 'utf8')
    .split('\n')
    .filter((line) => /^QUELLMAR_\w+=/.test(line))
    .map((line) => line.split(/=(.*)/s, 2).map((part) => part.replace(/^'|'$/g, ''))),
);
const version = facts.QUELLMAR_DEMO_VERSION;
const user = 'joão';
const folder = 'C:\\Jogos de Verão\\Quellmar';
const prefix = join(out, 'prefix');
const screenshots = join(out, 'screenshots');
const defaultFolder = `C:\\users\\${user}\\AppData\\Local\\Quellmar`;

// A Windows path for a file of this host, as Wine's Z: drive shows it.
const windowsPath = (path) => `Z:${path.replaceAll('/', '\\')}`;

const wineEnvironment = (display, port) => ({
  ...process.env,
  WINEPREFIX: prefix,
  WINEDEBUG: '-all',
  WINEDLLOVERRIDES: 'mscoree,mshtml=',
  USER: user,
  DISPLAY: display,
  QUELLMAR_PAGE_RELAY_PORT: String(port ?? 1),
  WEBVIEW2_BROWSER_EXECUTABLE_FOLDER: windowsPath(join(out, 'runtime')),
  QUELLMAR_TEST_POWERSHELL_RECORD: windowsPath(join(out, 'powershell.txt')),
  QUELLMAR_TEST_LAUNCHER_RECORD: windowsPath(join(out, 'launcher.txt')),
});

function run(command, args, options = {}) {
  const result = spawnSync(command, args, { encoding: 'utf8', ...options });
  assert.equal(result.status, 0, `${command} ${args.join(' ')}: ${result.stderr}`);
  return result.stdout;
}

// A Wine prefix of the test's own, made afresh for a user with an accent in
// the name, with the stand-in PowerShell and the relay runtime in place.
function makePrefix() {
  rmSync(out, { recursive: true, force: true });
  mkdirSync(screenshots, { recursive: true });
  const environment = wineEnvironment('', 0);
  run(wine, ['wineboot', '--init'], { env: environment });
  run('wineserver', ['-w'], { env: environment });
  const powershell = join(prefix, 'drive_c/windows/system32/WindowsPowerShell/v1.0');
  mkdirSync(powershell, { recursive: true });
  copyFileSync(env('QUELLMAR_CHILD_PROBE'), join(powershell, 'powershell.exe'));
  const runtime = join(out, 'runtime/EBWebView/x64');
  mkdirSync(runtime, { recursive: true });
  copyFileSync(env('QUELLMAR_RELAY_RUNTIME'), join(runtime, 'EmbeddedBrowserWebView.dll'));
  for (const name of ['QUELLMAR_RELAY_RUNTIME_NEIGHBOUR', 'QUELLMAR_RELAY_RUNTIME_LATE_NEIGHBOUR']) {
    const neighbour = env(name);
    copyFileSync(neighbour, join(runtime, neighbour.split('/').at(-1)));
  }
}

// The test setup program published as the newest release on the address
// compiled into the installer, by the demo server (nginx, demo CA).
function startRelease() {
  const site = join(out, 'site');
  run(join(source, 'tools/release/quellmar-release.sh'), [
    '--setup',
    env('QUELLMAR_TEST_SETUP'),
    '--version',
    version,
    '--base-url',
    `https://localhost:${facts.QUELLMAR_DEMO_PORT}`,
    '--key',
    join(source, 'demo/release-key/demo.key'),
    '--out',
    site,
  ]);
  // nginx's worker reads the site as nobody.
  for (const path of [out, site, join(site, 'launcher')]) chmodSync(path, 0o755);
  run(join(source, 'scripts/demo-server.sh'), [
    'start',
    site,
    join(out, 'nginx'),
    facts.QUELLMAR_DEMO_PORT,
  ]);
}

async function startDisplay() {
  const xvfb = spawn(
    'Xvfb',
    ['-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten', 'tcp'],
    {
      stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
    },
  );
  const number = await new Promise((resolve, reject) => {
    xvfb.stdio[3].once('data', (data) => resolve(String(data).trim()));
    xvfb.once('exit', () => reject(new Error('Xvfb did not start')));
  });
  return { xvfb, display: `:${number}` };
}

// One start of the installer; `exited` settles with its exit status. The test
// runtime writes what it saw, faults of the program's included, to `record`.
let starts = 0;
function startInstaller(display, port) {
  starts += 1;
  const record = join(out, `runtime-record-${starts}.txt`);
  const child = spawn(wine, [installer], {
    env: { ...wineEnvironment(display, port), QUELLMAR_STANDIN_RECORD: windowsPath(record) },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let errors = '';
  child.stderr.on('data', (data) => (errors += data));
  const exited = new Promise((resolve) => child.once('exit', (code) => resolve(code)));
  // The values the runtime recorded under `name`.
  const recorded = (name) =>
    existsSync(record)
      ? readFileSync(record, 'utf8')
          .split('\n')
          .filter((line) => line.startsWith(`${name}=`))
          .map((line) => line.slice(name.length + 1))
      : [];
  return { child, exited, errors: () => errors, faults: () => recorded('fault'), recorded };
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const within = (promise, ms, what) =>
  Promise.race([
    promise,
    new Promise((_, reject) =>
      setTimeout(() => reject(new Error(`${what}: not within ${ms} ms`)), ms),
    ),
  ]);

describe('the installer under Wine with its page in Chromium', () => {
  let display;
  let browser;
  let context;

  before(async () => {
    makePrefix();
    startRelease();
    display = await startDisplay();
    browser = await chromium.launch({
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: [
        '--no-sandbox',
        '--disable-gpu',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
        '--no-first-run',
      ],
    });
  });

  after(async () => {
    await browser?.close();
    display?.xvfb.kill();
    spawnSync(join(source, 'scripts/demo-server.sh'), ['stop', join(out, 'nginx')]);
    spawnSync('wineserver', ['-k'], { env: wineEnvironment('', 0) });
  });

  // A fresh page for one start of the program, at the window's size.
  async function open() {
    context = await browser.newContext({
      viewport: { width: 1120, height: 640 },
    });
    const relay = new PageRelay(context);
    const port = await relay.listen();
    const program = startInstaller(display.display, port);
    await relay.waitFor((m) => m.op === 'navigate', 60_000, 'navigation');
    await relay.waitFor(
      () => relay.page !== null && relay.log.some((m) => m.op === 'response'),
      30_000,
    );
    await relay.page.getByText('Bem-vindo à Quellmar.').waitFor({ timeout: 60_000 });
    // The context query's answer (registry probe and manifest) has reached the page.
    await relay.waitFor(
      (m) => m.op === 'post' && m.json.includes('"defaultDir"'),
      60_000,
      'the context',
    );
    return { relay, program, page: relay.page };
  }

  // What the program sent and said, kept beside the screenshots for a failure's reader.
  let runs = 0;
  async function finish(relay, program) {
    runs += 1;
    const sent = relay.log.map((m) => (m.op === 'response' ? { ...m, body: m.body.length } : m));
    writeFileSync(join(out, `relay-log-${runs}.json`), JSON.stringify(sent, null, 1));
    writeFileSync(join(out, `installer-stderr-${runs}.txt`), program.errors());
    await relay.close();
  }

  const click = (page, name) => page.getByRole('button', { name, exact: true }).click();
  // The screen as it settles: a step's entrance transition is run to its end first.
  const shot = (page, name) =>
    page.screenshot({ path: join(screenshots, `${name}.png`), animations: 'disabled' });

  // Wine's reg.exe writes the launcher's uninstall entry, as its setup would.
  const reg = (...args) => run(wine, ['reg', ...args], { env: wineEnvironment('', 0) });

  it('serves the page with its policy and scripts, minimises, refuses another origin and closes', async () => {
    const key = facts.QUELLMAR_UNINSTALL_KEY;
    reg('add', key, '/v', 'DisplayVersion', '/d', '0.9.0', '/f');
    reg('add', key, '/v', 'InstallLocation', '/d', defaultFolder, '/f');
    const { relay, program, page } = await open();
    try {
      await page
        .getByText(`A versão 0.9.0 já está instalada. Continuar atualiza para a ${version}.`)
        .waitFor({ timeout: 30_000 });
      await shot(page, '0-welcome-update');

      // The document came from the program's handler, with its content policy.
      const document = relay.log.find((m) => m.op === 'response' && m.status === 200);
      assert.match(document.headers, /Content-Security-Policy: default-src 'self'/i);
      assert.equal(
        relay.log.find((m) => m.op === 'navigate').uri.startsWith(`${programOrigin}/`),
        true,
      );
      assert.ok(relay.log.some((m) => m.op === 'script' && m.text.includes('window.__QUELLMAR__')));
      assert.equal(await page.evaluate(() => typeof window.__QUELLMAR__?.invoke), 'function');
      // Chromium enforces that policy: the page may not fetch, even from its own origin.
      const requests = relay.log.length;
      assert.equal(
        await page.evaluate(() =>
          fetch('/index.html').then(
            () => 'fetched',
            () => 'refused',
          ),
        ),
        'refused',
      );
      assert.equal(relay.log.length, requests);

      await click(page, 'Minimizar');
      await relay.waitFor(
        (m) => m.op === 'visible' && m.value === false,
        10_000,
        'the window minimised',
      );

      // A call in the bridge's own format from a document of another origin.
      relay.postFrom(
        'https://elsewhere.example/',
        JSON.stringify({ id: 9001, cmd: 'get_context', args: {} }),
      );
      const refusal = await relay.waitFor(
        (m) => m.op === 'post' && JSON.parse(m.json).id === 9001,
        10_000,
        'an answer to the other origin',
      );
      assert.equal(JSON.parse(refusal.json).ok, false);

      await click(page, 'Fechar');
      assert.equal(await within(program.exited, 30_000, 'closing'), 0);
      assert.deepEqual(program.faults(), []);
      assert.deepEqual(relay.strayRequests, []);
    } finally {
      reg('delete', key, '/f');
      program.child.kill();
      await finish(relay, program);
      await context.close();
    }
  });

  // While the page shows the download half done, the renderer is reported unresponsive three
  // times, as the runtime reports a hung one: the page must stay, not be loaded again, and
  // see the installation to its end.
  it('walks the wizard as joão into a folder with accents, through a hung renderer, and opens the launcher', async () => {
    const { relay, program, page } = await open();
    try {
      await shot(page, '1-welcome');

      await click(page, 'Avançar');
      const field = page.getByLabel('Pasta de instalação');
      assert.equal(await field.inputValue(), defaultFolder);
      await field.fill(folder);
      await shot(page, '2-location');

      await click(page, 'Avançar');
      await shot(page, '3-shortcuts');
      await click(page, 'Avançar');
      await shot(page, '4-updates');
      await click(page, 'Avançar');
      await page.getByText('Tudo pronto.').waitFor();
      assert.deepEqual(await page.locator('dl.summary dd').allTextContents(), [
        version,
        folder,
        'Área de trabalho e Menu Iniciar',
      ]);
      await shot(page, '5-ready');

      // Each report stays on screen until the page shows it: half the download (pictured),
      // then each later phase.
      const steps = [
        [
          (p) => p.phase === 'downloading' && p.doneBytes * 2 >= (p.totalBytes ?? Infinity),
          /^Baixando… [\d,]+ MB de [\d,]+ MB$/,
        ],
        [(p) => p.phase === 'verifying', /^Conferindo a assinatura do download…$/],
        [(p) => p.phase === 'installing', /^Instalando o launcher…$/],
        [(p) => p.phase === 'finishing', /^Criando atalhos…$/],
      ];
      let reached = relay.holdAfter((m) => m.kind === 'event' && steps[0][0](m.payload));
      await click(page, 'Instalar');
      for (const [index, [, label]] of steps.entries()) {
        await within(reached, 60_000, `progress step ${index + 1}`);
        await page.getByText(label).waitFor();
        if (index === 0) {
          const width = await page
            .locator('.progress > *')
            .first()
            .evaluate((bar) => bar.style.width);
          assert.ok(parseFloat(width) >= 50, width);
          await shot(page, '6-progress');
          relay.reportUnresponsive(3);
          for (let i = 0; i < 100 && program.recorded('render_process').length < 3; i++) {
            await sleep(100);
          }
          assert.deepEqual(program.recorded('render_process'), Array(3).fill('unresponsive'));
          // Time for a reload, which would lose this screen.
          await sleep(500);
          assert.equal(relay.log.filter((m) => m.op === 'navigate').length, 1);
        }
        const next = steps[index + 1];
        reached = next ? relay.holdAfter((m) => m.kind === 'event' && next[0](m.payload)) : null;
      }
      relay.release();

      await page.getByText(`Launcher ${version} instalado.`).waitFor({ timeout: 90_000 });
      await shot(page, '7-complete');
      const launcher = join(
        prefix,
        'drive_c/Jogos de Verão/Quellmar',
        facts.QUELLMAR_LAUNCHER_EXECUTABLE,
      );
      assert.ok(existsSync(launcher), launcher);
      assert.ok(
        existsSync(
          join(prefix, `drive_c/users/${user}/AppData/Roaming/quellmar.launcher/settings.json`),
        ),
      );
      assert.match(
        readFileSync(join(out, 'powershell.txt'), 'utf8'),
        /QM_TARGET=C:\\Jogos de Verão\\Quellmar\\/,
      );

      await click(page, 'Abrir o launcher');
      assert.equal(await within(program.exited, 30_000, 'the end after the launch'), 0);
      assert.deepEqual(program.faults(), []);
      // The launcher started from its folder (it writes its working folder first).
      const started = join(out, 'launcher.txt');
      for (let i = 0; i < 100 && !existsSync(started); i++) await sleep(100);
      assert.equal(readFileSync(started, 'utf8').split('\n')[0], folder);
      assert.deepEqual(relay.strayRequests, []);
    } finally {
      program.child.kill();
      await finish(relay, program);
      await context.close();
    }
  });
});
