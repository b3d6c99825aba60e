// Drives the operator's page in Debian's Chromium, headless: node console_page.js MODE URL DIR.
// MODE "test" presses every kind of control and checks what the page shows; "bench"
// scrolls the map with the arrow keys and prints, for each scroll, the time from the key
// press to the new map image drawn. Each step has its own time-out; the last line says
// "end: passed", or "fail: ..." says which step did not hold. The driver (a gtest or the
// benchmark) answers "continue" on standard input where a line asks for it.
'use strict';

const path = require('path');
const readline = require('readline');
const { chromium } = require(path.join(__dirname, 'node_modules', 'playwright-core'));

const [mode, url, runDir] = process.argv.slice(2);
const say = (line) => process.stdout.write(line + '\n');

const input = readline.createInterface({ input: process.stdin });
const waiting = [];
input.on('line', (l) => {
  if (l.trim() === 'continue' && waiting.length) waiting.shift()();
});
function driverSays(step, ms) {
  say(step);
  return new Promise((resolve, reject) => {
    waiting.push(resolve);
    setTimeout(() => reject(new Error('the driver did not continue after "' + step + '"')), ms);
  });
}

function check(ok, what) {
  if (!ok) throw new Error(what);
}

// How many log lines say completion CODE.
async function completions(page, code) {
  return page.$$eval('#log li', (items, c) =>
    items.filter((i) => i.textContent.includes('  completion ' + c + ',')).length, code);
}

// Presses a control and waits for the completion code that answers it.
async function request(page, press, code, ms = 60000, readyAfter = true) {
  const before = await completions(page, code);
  await press();
  await page.waitForFunction(
    ([c, n]) => [...document.querySelectorAll('#log li')]
      .filter((i) => i.textContent.includes('  completion ' + c + ',')).length > n,
    [code, before], { timeout: ms });
  // The mode goes back to ready before the next control is pressed.
  if (readyAfter) await page.waitForFunction(() => window.fv.ready, null, { timeout: ms });
}

async function click(page, id) {
  await page.click('#' + id, { timeout: 30000 });
}

// Mean absolute difference (0..255) between the screenshot of `box` and the image at
// `source`, of which the box shows the part `crop` (fractions of its width and height).
async function difference(page, box, source, crop) {
  const shot = await page.screenshot({ clip: box, timeout: 15000 });
  return page.evaluate(async ([shotData, src, c]) => {
    const load = (s) => new Promise((resolve, reject) => {
      const i = new Image();
      i.onload = () => resolve(i);
      i.onerror = () => reject(new Error('cannot load ' + s.slice(0, 40)));
      i.src = s;
    });
    const a = await load('data:image/png;base64,' + shotData);
    // The image as the console received it, not the JPEG the page draws.
    const b = await load(src.replace(/\.jpg\?/, '.png?'));
    const w = a.naturalWidth, h = a.naturalHeight;
    const pixels = (img, sx, sy, sw, sh) => {
      const canvas = document.createElement('canvas');
      canvas.width = w;
      canvas.height = h;
      const g = canvas.getContext('2d');
      g.drawImage(img, sx, sy, sw, sh, 0, 0, w, h);
      return g.getImageData(0, 0, w, h).data;
    };
    const pa = pixels(a, 0, 0, w, h);
    const bw = b.naturalWidth, bh = b.naturalHeight;
    const pb = pixels(b, c.x * bw, c.y * bh, c.w * bw, c.h * bh);
    let sum = 0, spread = 0;
    for (let i = 0; i < pa.length; i += 4) {
      for (let k = 0; k < 3; ++k) {
        sum += Math.abs(pa[i + k] - pb[i + k]);
        spread += Math.abs(pb[i + k] - pb[k]);
      }
    }
    const n = (pa.length / 4) * 3;
    return { diff: sum / n, spread: spread / n };
  }, [shot.toString('base64'), source, crop]);
}

// The map image as shown on the slippy map, against the PNG the console serves of the
// image it received.
async function mapShownAsReceived(page) {
  await page.evaluate(() => window.fv.fitMapImage());
  await page.waitForTimeout(300);
  const geometry = await page.evaluate(() => {
    const img = document.querySelector('#map .leaflet-image-layer');
    const m = document.getElementById('map').getBoundingClientRect();
    const r = img.getBoundingClientRect();
    const x0 = Math.max(r.left, m.left), y0 = Math.max(r.top, m.top);
    const x1 = Math.min(r.right, m.right), y1 = Math.min(r.bottom, m.bottom);
    return {
      box: { x: Math.ceil(x0) + 1, y: Math.ceil(y0) + 1, width: Math.floor(x1 - x0) - 2,
        height: Math.floor(y1 - y0) - 2 },
      crop: { x: (x0 - r.left) / r.width, y: (y0 - r.top) / r.height, w: (x1 - x0) / r.width,
        h: (y1 - y0) / r.height },
      src: img.src,
    };
  });
  check(geometry.box.width > 50 && geometry.box.height > 50, 'the map image is not on the map');
  return difference(page, geometry.box, geometry.src, geometry.crop);
}

async function viewShownAsReceived(page) {
  const geometry = await page.evaluate(() => {
    const r = document.getElementById('view').getBoundingClientRect();
    return { x: Math.ceil(r.left) + 1, y: Math.ceil(r.top) + 1, width: Math.floor(r.width) - 2,
      height: Math.floor(r.height) - 2, src: document.getElementById('view').src };
  });
  const box = { x: geometry.x, y: geometry.y, width: geometry.width, height: geometry.height };
  return difference(page, box, geometry.src, { x: 0, y: 0, w: 1, h: 1 });
}

async function newMapDrawn(page, after, ms = 30000) {
  await page.waitForFunction((v) => window.fv.mapDrawn && window.fv.mapDrawn.version > v, after,
    { timeout: ms });
  return page.evaluate(() => window.fv.mapDrawn);
}

async function runTest(page) {
  await page.goto(url, { timeout: 20000 });
  await page.waitForFunction(() => document.getElementById('reach').textContent.length > 0,
    null, { timeout: 10000 });
  // Regento is not running yet: every request is shown as refused now.
  const disabled = await page.$$eval('.request', (bs) => bs.filter((b) => b.disabled).length);
  const all = await page.$$eval('.request', (bs) => bs.length);
  check(all >= 14 && disabled === all, disabled + ' of ' + all + ' controls disabled before Regento answers');
  say('ok: every request control disabled while Regento does not answer');
  await driverSays('page loaded', 60000);

  await page.waitForFunction(() => window.fv.ready, null, { timeout: 60000 });
  await page.waitForFunction(() => document.getElementById('log').textContent.includes('  completion 0,'),
    null, { timeout: 30000 });
  check((await page.textContent('#mode')) === 'mode 2: ready', 'the mode shown');
  say('ok: mode 2 and start-up completion 0 shown');

  await page.fill('#register-text', 'crawler2');
  await request(page, () => click(page, 'register'), 2);
  say('ok: register, completion 2');
  // The same text again: the console's own refusal, in its words.
  await click(page, 'register');
  await page.waitForFunction(() => document.getElementById('notice').textContent.includes(
    'is the text the mailbox holds'), null, { timeout: 10000 });
  say('ok: refused: ' + (await page.textContent('#notice')));

  check((await page.$$('#map path.leaflet-interactive')).length === 1, 'the tile area is drawn');
  await request(page, () => click(page, 'make-tiles'), 8, 240000);
  // Level 19 too, for the zoom out.
  await page.fill('#p8', '19');
  await request(page, () => click(page, 'make-tiles'), 8, 240000);
  say('ok: make-tiles of levels 20 and 19, completion 8');
  await driverSays('tiles made', 60000);

  await page.fill('#display-map', '1');
  await page.selectOption('#display-source', '0');
  await page.fill('#display-key', '0');
  await request(page, () => click(page, 'display'), 12);
  let drawn = await newMapDrawn(page, 0);
  let d = await mapShownAsReceived(page);
  check(d.spread > 5 && d.diff < 12, 'map image as shown differs from the one received: ' + JSON.stringify(d));
  say('ok: display, completion 12, map image shown as received (mean difference ' + d.diff.toFixed(2) + ')');

  await page.focus('body');
  await request(page, () => page.keyboard.press('ArrowRight'), 14);
  drawn = await newMapDrawn(page, drawn.version);
  d = await mapShownAsReceived(page);
  check(d.diff < 12, 'scrolled map image differs: ' + JSON.stringify(d));
  say('ok: arrow key right, completion 14, new map image shown');
  // The view lies at the grid's top already: the scroll fails.
  await request(page, () => click(page, 'arrow-up'), 15);
  say('ok: arrow up, completion 15 (failed)');

  await request(page, () => click(page, 'zoom-out'), 16);
  await request(page, () => click(page, 'zoom-in'), 16);
  say('ok: zoom out and in, completion 16');
  await request(page, () => click(page, 'map-standard'), 18);
  await request(page, () => click(page, 'map-aerial'), 18);
  say('ok: standard and aerial map, completion 18');

  await page.selectOption('#display-source', '1');
  await request(page, () => click(page, 'display'), 12);
  await page.waitForFunction(() => window.fv.viewDrawn, null, { timeout: 30000 });
  d = await viewShownAsReceived(page);
  check(d.spread > 5 && d.diff < 12, 'crawler view as shown differs: ' + JSON.stringify(d));
  check((await page.$$('#map .leaflet-marker-icon')).length === 1, 'the crawler position is marked');
  say('ok: live crawler view shown as received (mean difference ' + d.diff.toFixed(2) + '), position marked');

  await page.fill('#display-map', '0');
  await page.selectOption('#display-source', '2');
  await page.fill('#display-key', '1');
  await request(page, () => click(page, 'display'), 12);
  await request(page, () => click(page, 'slide-2'), 21);
  await request(page, () => click(page, 'slide-2'), 22);
  say('ok: stored view, a slide to the second shot (21) and one past the last (22)');

  await page.evaluate(() => window.fv.loadTileSets());
  const sets = await page.$$eval('#tile-set option', (os) => os.map((o) => o.value).filter((v) => v));
  check(sets.length === 1, 'registered maps with tiles: ' + sets.join(', '));
  const pickable = await page.$$eval('#map-list option', (os) => os.map((o) => o.value + ' ' + o.label));
  check(pickable.length === 1 && pickable[0].startsWith(sets[0] + ' '),
    'maps to display: ' + pickable.join(', '));
  await page.selectOption('#tile-set', sets[0]);
  await page.waitForFunction(() => {
    const tiles = [...document.querySelectorAll('#map img.map-tile')];
    return tiles.length === 81 && tiles.every((t) => t.complete && t.naturalWidth === 256);
  }, null, { timeout: 20000 });
  say('ok: the 81 tiles of map ' + sets[0] + ' shown as a layer');

  // The synthesis plan list was made at start-up, before map 1 existed: number 1 is not
  // in it, which is Regento's error mode.
  await request(page, () => click(page, 'delete-plan-list'), 11, 60000, false);
  // The error mode refuses every request: the page shows them disabled.
  await page.waitForFunction(() => document.getElementById('mode').textContent.startsWith('mode 7'),
    null, { timeout: 20000 });
  check(await page.$eval('#zoom-in', (b) => b.disabled), 'zoom disabled in the error mode');
  say('ok: delete-plan-list, completion 11; error mode, requests disabled');
  await page.screenshot({ path: path.join(runDir, 'console-page.png'), fullPage: true });
}

async function runBench(page) {
  await page.goto(url, { timeout: 20000 });
  await driverSays('page loaded', 60000);
  await page.waitForFunction(() => window.fv.ready, null, { timeout: 60000 });
  await request(page, () => click(page, 'make-tiles'), 8, 240000);
  await page.fill('#display-map', '1');
  await request(page, () => click(page, 'display'), 12);
  let drawn = await newMapDrawn(page, 0);
  await page.evaluate(() => window.fv.fitMapImage());
  await page.focus('body');
  const rounds = 10;
  for (let i = 0; i < rounds; ++i) {
    const key = i % 2 === 0 ? 'ArrowRight' : 'ArrowLeft';
    await page.waitForFunction(() => window.fv.ready, null, { timeout: 30000 });
    await page.keyboard.press(key);
    drawn = await newMapDrawn(page, drawn.version);
    const t = await page.evaluate(() => [window.fv.mapEventAt, window.fv.mapLoadedAt,
      window.fv.mapDrawn.at].map((x) => x - window.fv.keyAt));
    say('step: event ' + t[0].toFixed(1) + ' loaded ' + t[1].toFixed(1) + ' drawn ' + t[2].toFixed(1));
    say('scroll ' + key + ' ' + t[2].toFixed(1) + ' ms');
  }
}

(async () => {
  let browser = null;
  let shown = null;
  let failed = false;
  try {
    browser = await chromium.launch({
      executablePath: '/usr/bin/chromium', headless: true, timeout: 30000,
      args: ['--no-sandbox', '--disable-gpu', '--window-size=1400,1000'],
    });
    const page = await browser.newPage({ viewport: { width: 1400, height: 1000 } });
    page.setDefaultTimeout(30000);
    shown = page;
    page.on('pageerror', (e) => say('page error: ' + e.message));
    let refused = 0;
    page.on('response', (r) => {
      if (r.status() >= 400 && refused++ < 3) say('page request ' + r.status() + ': ' + r.url());
    });
    await (mode === 'bench' ? runBench(page) : runTest(page));
  } catch (e) {
    failed = true;
    // What the page showed, for the reader of the failure.
    if (shown) {
      const lines = await shown.$$eval('#log li', (items) => items.map((i) => i.textContent))
        .catch(() => []);
      for (const l of lines.slice(-12)) say('page log: ' + l);
      say('page notice: ' + (await shown.textContent('#notice').catch(() => '')));
    }
    say('fail: ' + (e && e.message ? e.message.split('\n')[0] : e));
  }
  if (browser) await browser.close().catch(() => {});
  say(failed ? 'end: failed' : 'end: passed');
  process.exit(failed ? 1 : 0);
})();
