// Drives the operator's page in Debian's Chromium, headless: node console_page.js MODE URL DIR.
// MODE "test" presses every kind of control and checks what the page shows; "bench"
// scrolls the map with the arrow keys and prints, for each scroll, the time from the key
// press to the new map image drawn. Each step has its own time-out; the last line says
// "end: passed", or "fail: ..." says which step did not hold. The driver (a gtest or the
// benchmark) answers "continue" on standard input where a line asks for it.
'use strict';

const fs = require('fs');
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

// The samples the image store imported at its first start, as the test reads them.
function samplePhotos() {
  const dir = path.join(__dirname, '..', '..', 'data', 'samples');
  const aerial = JSON.parse(fs.readFileSync(path.join(dir, 'aerial', 'manifest.json'), 'utf8'));
  const crawler = JSON.parse(fs.readFileSync(path.join(dir, 'crawler', 'manifest.json'), 'utf8'));
  return { aerial, crawler };
}

// Where a latitude and longitude lie on the page, in its pixels.
async function screenPoint(page, lat, lon) {
  return page.evaluate(([a, b]) => {
    const m = document.getElementById('map').getBoundingClientRect();
    const p = window.fv.map.latLngToContainerPoint([a, b]);
    return { x: m.left + p.x, y: m.top + p.y };
  }, [lat, lon]);
}

// How far (in pixels) each element's rectangle lies from the rectangle of its area on the
// ground: `boxes` are [element index, north, west, south, east] for `selector`'s elements.
async function offGround(page, selector, boxes) {
  return page.evaluate(([sel, bs]) => {
    const m = document.getElementById('map').getBoundingClientRect();
    const elements = [...document.querySelectorAll(sel)];
    let worst = 0;
    for (const [i, n, w, s, e] of bs) {
      const r = elements[i].getBoundingClientRect();
      const nw = window.fv.map.latLngToContainerPoint([n, w]);
      const se = window.fv.map.latLngToContainerPoint([s, e]);
      worst = Math.max(worst, Math.abs(r.left - m.left - nw.x), Math.abs(r.top - m.top - nw.y),
        Math.abs(r.right - m.left - se.x), Math.abs(r.bottom - m.top - se.y));
    }
    return worst;
  }, [selector, boxes]);
}

// The grid of a map level from its records, as the map store's info counts it: from the
// lowest codes to the highest, the records' footprint split into that many cells.
async function recordsGrid(page, mapNo, zoom) {
  const tiles = await page.evaluate(async (u) => (await fetch(u)).json(),
    'tileset/' + mapNo + '/' + zoom);
  const xs = tiles.map((t) => t.x), ys = tiles.map((t) => t.y);
  const g = { x0: Math.min(...xs), y0: Math.min(...ys), tiles };
  g.columns = Math.max(...xs) - g.x0 + 1;
  g.rows = Math.max(...ys) - g.y0 + 1;
  g.cell = (t, c, r, cols, rows) => {
    const dLat = (t.start[0] - t.end[0]) / g.rows, dLon = (t.end[1] - t.start[1]) / g.columns;
    return [t.start[0] - r * dLat, t.start[1] + c * dLon, t.start[0] - (r + rows) * dLat,
      t.start[1] + (c + cols) * dLon];
  };
  return g;
}

// The map image's distance from its window of the grid: `c`, `r` the window's first cell
// from 0; the window is 8 x 8 or the whole grid.
async function mapImageOffGround(page, g, c, r) {
  const cols = Math.min(8, g.columns), rows = Math.min(8, g.rows);
  const box = g.cell(g.tiles[0], c, r, cols, rows);
  return offGround(page, '#map .leaflet-image-layer:not(.map-tile)', [[0, ...box]]);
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
  // The reason beside each group of controls, not only in a tooltip.
  const reasons = await page.$$eval('fieldset', (fs) => fs.filter((f) => f.querySelector('.request'))
    .map((f) => { const s = f.querySelector('.why-disabled'); return s && s.offsetHeight > 0 ? s.textContent : ''; }));
  check(reasons.length === 6 && reasons.every((t) => t.startsWith('refused now: ')),
    'disabled reasons shown: ' + JSON.stringify(reasons));
  say('ok: the reason shown beside the controls: ' + reasons[0]);
  // The page's own texts: forms that say what each value is, nothing unexplained.
  const labels = await page.$$eval('#p1, #p2, #p3, #p4, #p5, #p6, #p7, #p8',
    (es) => es.map((e) => e.closest('label').firstChild.textContent.trim()));
  check(JSON.stringify(labels) === JSON.stringify(['what to do', 'robot kind', 'shooting plan',
    'north edge', 'west edge', 'south edge', 'east edge', 'zoom level']), 'make-tiles form: ' + labels);
  check(!(await page.isVisible('#view')) && (await page.isVisible('#view-empty')),
    'no crawler view yet, and no broken image');
  check((await page.$$('link[rel=icon]')).length === 1, 'a favicon');
  check((await page.$$('#map .make-tiles-area')).length === 0, 'no area drawn before one is given');
  say('ok: forms in words, no broken image, a favicon, no unexplained lines');

  // Every photograph the store imported, at its place, with its plan, robot and time.
  const samples = samplePhotos();
  await page.waitForFunction((n) => document.querySelectorAll('#map .photo-point').length === n,
    samples.aerial.photos.length, { timeout: 10000 });
  for (const p of samples.aerial.photos) {
    const at = await screenPoint(page, p.latitude, p.longitude);
    const near = await page.$$eval('#map .photo-point', (es, a) => es.filter((e) => {
      const r = e.getBoundingClientRect();
      return Math.abs((r.left + r.right) / 2 - a.x) < 1.5 && Math.abs((r.top + r.bottom) / 2 - a.y) < 1.5;
    }).length, at);
    check(near === 1, p.file_name + ' is not marked at ' + p.latitude + ', ' + p.longitude);
  }
  const shots = await page.$$('#map .shot-point');
  check(shots.length === samples.crawler.shots.length, shots.length + ' stored shots marked');
  const irrcrop = samples.aerial.photos.find((p) => p.altitude === 80);
  let at = await screenPoint(page, irrcrop.latitude, irrcrop.longitude);
  await page.mouse.move(at.x, at.y);
  const hover = await page.textContent('.leaflet-tooltip');
  check(hover.includes(samples.aerial.shooting_plan_name) && hover.includes(samples.aerial.robot_identifier) &&
    hover.includes(irrcrop.shooting_time), 'hover on a photograph: ' + hover);
  say('ok: ' + samples.aerial.photos.length + ' photographs and ' + shots.length +
    ' stored shot marked where their records say; hover: ' + hover);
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
    'was the last text sent'), null, { timeout: 10000 });
  say('ok: refused: ' + (await page.textContent('#notice')));

  // A click on a photograph asks for its own tile set: its plan, its footprint, its level.
  at = await screenPoint(page, irrcrop.latitude, irrcrop.longitude);
  await page.mouse.click(at.x, at.y);
  const form = await page.$$eval('#p1, #p2, #p3, #p4, #p5, #p6, #p7, #p8', (es) => es.map((e) => e.value));
  check(form[0] === '1' && form[1] === '1' && form[7] === '20' && form.slice(3, 7).every((v) => /^[0-9]+[.][0-9]{6}$/.test(v)) &&
    Number(form[3]) > irrcrop.latitude && Number(form[5]) < irrcrop.latitude &&
    Number(form[4]) < irrcrop.longitude && Number(form[6]) > irrcrop.longitude, 'the form from a photograph: ' + form);
  check((await page.$$('#map .make-tiles-area')).length === 1, 'the tile area is drawn');
  // The job runs until its completion comes, and the page says for how long.
  await request(page, async () => {
    await click(page, 'make-tiles');
    await page.waitForFunction(() => /running for [0-9]+ s/.test(document.getElementById('work').textContent),
      null, { timeout: 10000 });
  }, 8, 240000);
  check((await page.textContent('#work')) === '', 'the work shown as ended');
  const tookLine = await page.$$eval('#log li', (items) => items.map((i) => i.textContent)
    .filter((t) => t.includes('  completion 8,')).pop());
  check(/took [0-9]+ s/.test(tookLine), 'the completion says how long it took: ' + tookLine);
  say('ok: make-tiles of the 80 m photograph at level 20 (' + form.join(' ') + '), running shown; ' + tookLine);
  // Level 19 too, for the zoom out: the 60 m photograph.
  const sixty = samples.aerial.photos.find((p) => p.altitude === 60);
  at = await screenPoint(page, sixty.latitude, sixty.longitude);
  await page.mouse.click(at.x, at.y);
  check((await page.inputValue('#p8')) === '19', 'the 60 m photograph asks for level 19');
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
  // Its place: the window of the grid the map-image component shows first, not the whole
  // photograph's footprint.
  const grid = await recordsGrid(page, 1, 20);
  const startC = grid.columns > 8 ? Math.floor(grid.columns / 2) - 4 : 0;
  const startR = grid.rows > 8 ? Math.floor(grid.rows / 2) - 4 : 0;
  let off = await mapImageOffGround(page, grid, startC, startR);
  check(off < 1.5, 'the map image lies ' + off.toFixed(1) + ' px off its window of the grid');
  const info = await page.textContent('#map-info');
  check(!/[0-9][.][0-9]{7}/.test(info), 'coordinates to six decimals: ' + info);
  say('ok: the map image on its ' + Math.min(8, grid.columns) + ' x ' + Math.min(8, grid.rows) +
    ' cells of the ' + grid.columns + ' x ' + grid.rows + ' grid (' + off.toFixed(2) + ' px); ' + info);

  await page.focus('body');
  await request(page, () => page.keyboard.press('ArrowRight'), 14);
  drawn = await newMapDrawn(page, drawn.version);
  d = await mapShownAsReceived(page);
  check(d.diff < 12, 'scrolled map image differs: ' + JSON.stringify(d));
  say('ok: arrow key right, completion 14, new map image shown');
  off = await mapImageOffGround(page, grid, startC + 1, startR);
  check(off < 1.5, 'the scrolled map image lies ' + off.toFixed(1) + ' px off its window, one column east');
  // A reload finds the window it showed for the same image.
  await page.reload({ timeout: 20000 });
  await page.waitForFunction(() => window.fv.mapDrawn && window.fv.ready, null, { timeout: 30000 });
  await page.evaluate(() => window.fv.fitMapImage());
  off = await mapImageOffGround(page, grid, startC + 1, startR);
  check(off < 1.5, 'after a reload the map image lies ' + off.toFixed(1) + ' px off its window');
  say('ok: scrolled one column east, on its cells before and after a reload');
  // The view lies at the grid's top already: the scroll fails.
  await request(page, () => click(page, 'arrow-up'), 15);
  say('ok: arrow up, completion 15 (failed)');

  await request(page, () => click(page, 'zoom-out'), 16);
  await request(page, () => click(page, 'zoom-in'), 16);
  // Back at level 20 the window starts afresh where a new level starts.
  await page.waitForFunction(() => window.fv.mapDrawn.version === window.fv.mapVersion &&
    window.fv.view.zoom === 20, null, { timeout: 30000 });
  await page.evaluate(() => window.fv.fitMapImage());
  off = await mapImageOffGround(page, grid, startC, startR);
  check(off < 1.5, 'after the zoom the map image lies ' + off.toFixed(1) + ' px off its window');
  say('ok: zoom out and in, completion 16, the map image on its window again');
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
  check(JSON.stringify(sets) === '["1/19","1/20"]', 'registered tile sets: ' + sets.join(', '));
  const pickable = await page.$$eval('#map-list option', (os) => os.map((o) => o.value + ' ' + o.label));
  check(pickable.length === 1 && pickable[0].startsWith('1 '), 'maps to display: ' + pickable.join(', '));
  await page.selectOption('#tile-set', '1/20');
  await page.waitForFunction((n) => {
    const tiles = [...document.querySelectorAll('#map img.map-tile')];
    return tiles.length === n && tiles.every((t) => t.complete && t.naturalWidth === 256);
  }, grid.tiles.length, { timeout: 20000 });
  // Each tile on its own cell of the footprint its record carries.
  const cells = await page.$$eval('#map img.map-tile', (ts) => ts.map((t) =>
    t.src.match(/tiles\/1\/aerial\/20\/([0-9]+)\/([0-9]+)[.]png/).slice(1).map(Number)));
  const boxes = cells.map(([x, y], i) => {
    const t = grid.tiles.find((r) => r.x === x && r.y === y);
    return [i, ...grid.cell(t, x - grid.x0, y - grid.y0, 1, 1)];
  });
  off = await offGround(page, '#map img.map-tile', boxes);
  check(off < 1.5, 'a tile lies ' + off.toFixed(1) + ' px off its cell');
  // The map image hidden or faded: the tiles show on their own.
  await page.uncheck('#map-image-shown');
  check((await page.$$('#map .leaflet-image-layer:not(.map-tile)')).length === 0, 'the map image hidden');
  await page.uncheck('#photos-shown');
  await page.uncheck('#track-shown');
  const shown = await page.$$eval('#map img.map-tile', (ts) => {
    const m = document.getElementById('map').getBoundingClientRect();
    for (const t of ts) {
      const r = t.getBoundingClientRect();
      if (r.left > m.left && r.top > m.top && r.right < m.right && r.bottom < m.bottom && r.width > 20) {
        return { box: { x: Math.ceil(r.left) + 1, y: Math.ceil(r.top) + 1, width: Math.floor(r.width) - 2,
          height: Math.floor(r.height) - 2 }, src: t.src };
      }
    }
    return null;
  });
  check(shown, 'no whole tile on the map');
  d = await difference(page, shown.box, shown.src, { x: 0, y: 0, w: 1, h: 1 });
  check(d.spread > 5 && d.diff < 12, 'a tile as shown differs from its file: ' + JSON.stringify(d));
  await page.check('#photos-shown');
  await page.check('#track-shown');
  await page.check('#map-image-shown');
  await page.fill('#map-image-opacity', '40');
  check(Number(await page.$eval('#map .leaflet-image-layer:not(.map-tile)', (i) => i.style.opacity)) === 0.4,
    'the map image faded');
  say('ok: the ' + grid.tiles.length + ' tiles of map 1 level 20 each on its cell (' + off.toFixed(2) +
    ' px), shown with the map image hidden or faded');

  // A second flight lands: the page makes the tile set of each of its photographs, one
  // request after another, and shows each on its photograph's footprint.
  await page.check('#survey-auto');
  await page.fill('#register-text', 'aerial2');
  await request(page, () => click(page, 'register'), 2);
  await page.waitForFunction(() => document.getElementById('survey-text').textContent ===
    '2 of 2 tile sets made and shown', null, { timeout: 120000 }).catch(async (e) => {
    throw new Error('survey: ' + (await page.textContent('#survey-text')) + ' (' + e.message.split('\n')[0] + ')');
  });
  check(await page.$eval('#survey-progress', (b) => b.value === 2 && b.max === 2), 'the progress bar full');
  const flight = JSON.parse(fs.readFileSync(path.join(runDir,
    'c/DBRelateData/RobotData/Picture/aerial2/manifest.json'), 'utf8')).photos;
  const landed = await page.$$eval('#map img.map-tile', (ts) => ts.map((t, i) => {
    const m = t.src.match(/tiles\/2\/aerial\/(2[01])\/([0-9]+)\/([0-9]+)[.]png/);
    return m && t.complete && t.naturalWidth === 256 ? [i, ...m.slice(1).map(Number)] : null;
  }).filter((t) => t));
  const landedBoxes = [];
  for (const [zoom, photo] of [[20, flight[0]], [21, flight[1]]]) {
    const own = landed.filter((t) => t[1] === zoom);
    check(own.length > 0, 'no tile of level ' + zoom + ' shown');
    const cols = Math.max(...own.map((t) => t[2])) + 1, rows = Math.max(...own.map((t) => t[3])) + 1;
    // One second of arc each way at these heights and the default view angle.
    const n = photo.latitude + 1 / 3600, w = photo.longitude - 1 / 3600;
    const dLat = 2 / 3600 / rows, dLon = 2 / 3600 / cols;
    for (const [i, , x, y] of own) {
      landedBoxes.push([i, n - y * dLat, w + x * dLon, n - (y + 1) * dLat, w + (x + 1) * dLon]);
    }
  }
  off = await offGround(page, '#map img.map-tile', landedBoxes);
  check(off < 1.5, 'a tile of the second flight lies ' + off.toFixed(1) + ' px off its cell');
  say('ok: the second flight registered and its ' + landedBoxes.length + ' tiles shown as they landed (' +
    off.toFixed(2) + ' px off)');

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
  // The tile set of the first photograph taken at level 20's height.
  await page.waitForFunction(() => window.fv.photos && window.fv.photos.length, null, { timeout: 10000 });
  await page.evaluate(() => window.fv.fillMakeTiles(window.fv.photos.find((p) => p.zoom === 20)));
  await request(page, () => click(page, 'make-tiles'), 8, 240000);
  await page.fill('#display-map', '1');
  await request(page, () => click(page, 'display'), 12);
  let drawn = await newMapDrawn(page, 0);
  await page.evaluate(() => window.fv.fitMapImage());
  await page.focus('body');
  // Enough scrolls that the median stands above the first ones' warm-up of the programs.
  const rounds = 30;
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
