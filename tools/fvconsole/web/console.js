// The operator's page: requests go to the console as command lines, what the console
// reads of Regento and of the views comes back as server-sent events; the stores' tile
// grids and photographs are read as JSON to place everything where it lies.
'use strict';

const fv = {
  ready: false,
  mapVersion: 0,
  viewVersion: 0,
  // For the tests and the benchmark: when the last map image and view were drawn.
  mapDrawn: null,
  viewDrawn: null,
  lastReply: null,
};
window.fv = fv;

const $ = (id) => document.getElementById(id);
const token = new URLSearchParams(location.search).get('token') || '';
// The console writes its token into the page it serves: a request carries it in a header,
// which a page of another site cannot send.
const pageToken = document.querySelector('meta[name="fvconsole-token"]')?.content || token;
const withToken = (path) =>
  token ? path + (path.includes('?') ? '&' : '?') + 'token=' + encodeURIComponent(token) : path;
// Six decimals of a degree are about 0.1 m: finer than any position the system knows.
const deg = (x) => Number(x).toFixed(6);
const kNone = 4294967295;  // a notice's "no value"

const map = L.map('map').setView([36.065, 140.105], 14);
// Tiles lie below the map image, and the points and outlines above both, so that hiding
// or fading the map image shows the tile sets under it.
map.createPane('tiles').style.zIndex = 300;
map.createPane('mapimage').style.zIndex = 350;
let tileLayer = null;
let mapImage = null;
let crawlerMarker = null;
let crawlerTrack = null;
let areaBox = null;
const photoLayer = L.layerGroup().addTo(map);
const surveyLayer = L.layerGroup().addTo(map);
const trackLayer = L.layerGroup().addTo(map);
const mapLevels = new Map();  // map number: its zoom levels with tiles, ascending
let photos = [];
let fittedOnce = false;

function log(text, kind, time) {
  const item = document.createElement('li');
  item.textContent = (time ? time + '  ' : '') + text;
  if (kind) item.className = kind;
  const list = $('log');
  const atEnd = list.scrollTop + list.clientHeight >= list.scrollHeight - 4;
  list.appendChild(item);
  if (atEnd) list.scrollTop = list.scrollHeight;
}

// The reason stays beside the controls: a tooltip alone is not seen.
function showReady(ready, why) {
  fv.ready = ready;
  for (const b of document.querySelectorAll('.request')) {
    b.disabled = !ready;
    b.title = ready ? '' : 'refused now: ' + why;
  }
  for (const s of document.querySelectorAll('.why-disabled')) {
    s.textContent = ready ? '' : 'refused now: ' + why;
  }
}

function onStatus(e) {
  $('reach').textContent = e.reached ? 'Regento answers' : 'Regento does not answer: ' + e.why;
  $('reach').className = e.reached ? 'good' : 'bad';
  if (e.mode !== undefined) $('mode').textContent = 'mode ' + e.mode + ': ' + e.meaning;
  const ready = e.reached && e.mode === 2;
  showReady(ready, !e.reached ? 'Regento does not answer' : e.meaning || 'no mode read yet');
  if (e.line) log(e.line, '', e.time);
}

// ---- Long work: a registration or a tile job runs until its completion arrives.

const finishes = { register: [2, 3], 'make-tiles': [4, 5, 6, 7, 8, 9] };
const kRefusedCodes = [23, 24, 25];
let work = null;
let workTimer = null;
const completionWaiters = [];

function seconds(ms) {
  return Math.round(ms / 1000) + ' s';
}

function startWork(kind, what) {
  work = { kind, what, at: performance.now() };
  const tick = () => {
    if (work) $('work').textContent = work.what + ': running for ' + seconds(performance.now() - work.at);
  };
  tick();
  clearInterval(workTimer);
  workTimer = setInterval(tick, 1000);
}

function endWork(code) {
  if (!work || !(finishes[work.kind].includes(code) || kRefusedCodes.includes(code))) return '';
  const took = seconds(performance.now() - work.at);
  work = null;
  clearInterval(workTimer);
  $('work').textContent = '';
  return took;
}

// The next completion with one of `codes`.
function nextCompletion(codes) {
  return new Promise((resolve) => completionWaiters.push({ codes, resolve }));
}

function onCompletion(e) {
  let text = 'completion ' + e.code + ', ' + e.outcome + ': ' + e.meaning;
  if (e.detail !== undefined && e.detail !== kNone) text += ' (detail ' + e.detail + ')';
  if (e.earlier) text += '; posted before this console started';
  if (e.after) text += '; ' + e.after;
  const took = endWork(e.code);
  if (took) text += '; took ' + took;
  log(text, e.outcome, e.time);
  if ([13, 15, 17, 19].includes(e.code)) pendingView = null;
  if (e.code === 8 || e.code === 10) loadTileSets();  // a map made or deleted
  if (e.code === 2) loadPhotos().then(() => surveyAfterRegister());
  for (let i = completionWaiters.length - 1; i >= 0; --i) {
    const w = completionWaiters[i];
    if (w.codes.includes(e.code) || kRefusedCodes.includes(e.code)) {
      completionWaiters.splice(i, 1);
      w.resolve(e.code);
    }
  }
}

// ---- Where a tile set lies: every record of a set carries the footprint of the whole
// photograph; each tile, and the map image's window of tiles, is its own share of it,
// in the grid the map store counts from the set's first codes.

const grids = new Map();
function tileGrid(mapNo, zoom, fresh) {
  const key = mapNo + '/' + zoom;
  if (fresh || !grids.has(key)) {
    grids.set(key, fetch(withToken('tilegrid/' + key)).then((r) => (r.ok ? r.json() : null))
      .catch(() => null));
  }
  return grids.get(key);
}

// The rectangle of `cols` x `rows` cells from cell (c, r) (0 at the north-west) of a grid
// laid on the footprint from `start` (north, west) to `end` (south, east).
function cellBounds(grid, start, end, c, r, cols, rows) {
  const dLat = (start[0] - end[0]) / grid.rows;
  const dLon = (end[1] - start[1]) / grid.columns;
  return L.latLngBounds([start[0] - (r + rows) * dLat, start[1] + c * dLon],
    [start[0] - r * dLat, start[1] + (c + cols) * dLon]);
}
fv.cellBounds = cellBounds;

// A later tile set of the same plan and level replaces the tiles it covers again, so one
// level may hold tiles of several photographs: each keeps the footprint of its own. Its
// share is counted in its own set's grid, which starts at the level's first codes (every
// set starts at the job's configured start codes) and reaches its own last codes.
function setGrids(grid) {
  const sets = new Map();
  for (const t of grid.tiles) {
    const key = t.start.join() + '/' + t.end.join();
    const s = sets.get(key) || { columns: 0, rows: 0 };
    s.columns = Math.max(s.columns, t.x - grid.base_x + 1);
    s.rows = Math.max(s.rows, t.y - grid.base_y + 1);
    sets.set(key, s);
  }
  return (t) => sets.get(t.start.join() + '/' + t.end.join());
}

function tileBounds(grid, setOf, t) {
  return cellBounds(setOf(t), t.start, t.end, t.x - grid.base_x, t.y - grid.base_y, 1, 1);
}

// The shown map's window, as the map-image component moves it: a new map starts at level
// 20 and a new level afresh, centred; a scroll moves it by one tile. The page follows the
// requests it sent; the image that answers one says it was carried out.
const view = { map: 0, zoom: 20, grid: null, c: 0, r: 0, cols: 0, rows: 0 };
let pendingView = null;
fv.view = view;

function startWindow() {
  const g = view.grid;
  view.cols = Math.min(8, g.columns);
  view.rows = Math.min(8, g.rows);
  view.c = g.columns > 8 ? Math.floor(g.columns / 2) - 4 : 0;
  view.r = g.rows > 8 ? Math.floor(g.rows / 2) - 4 : 0;
}

function nextZoom(zoom, inward) {
  const levels = mapLevels.get(String(view.map)) || [];
  if (inward) return levels.find((z) => z > zoom) || zoom;
  const lower = levels.filter((z) => z < zoom);
  return lower.length ? lower[lower.length - 1] : 18;
}

// The window a page showed, kept for this tab: a reload finds the same image again.
const kViewKey = 'fvconsole.view';
function viewKey(e) {
  return [e.version, e.width, e.height, e.start, e.end].join('/');
}

async function followView(e) {
  const p = pendingView;
  pendingView = null;
  if (!p && view.grid) {
    // The same view again: the console tells the image and each of its corners as they
    // come, so one view may arrive as more than one version.
  } else if (!p) {
    // The first image this page sees: the window is the one kept for this very image, or
    // not known (a page opened later, or a request from the command line).
    let kept = null;
    try {
      kept = JSON.parse(sessionStorage.getItem(kViewKey) || 'null');
    } catch (err) {
      kept = null;
    }
    view.grid = null;
    if (kept && kept.key === viewKey(e)) {
      Object.assign(view, kept.view);
      view.grid = await tileGrid(view.map, view.zoom, true);
    }
  } else if (p.kind === 'select') {
    view.map = p.map;
    view.zoom = 20;
    view.grid = await tileGrid(view.map, view.zoom, true);
    if (view.grid) startWindow();
  } else if (p && p.kind === 'zoom' && view.grid) {
    view.zoom = nextZoom(view.zoom, p.inward);
    view.grid = await tileGrid(view.map, view.zoom, true);
    if (view.grid) startWindow();
  } else if (p && p.kind === 'scroll' && view.grid) {
    const step = { up: [0, -1], down: [0, 1], left: [-1, 0], right: [1, 0] }[p.direction];
    view.c += step[0];
    view.r += step[1];
  }
  const cols = Math.round(e.width / 256), rows = Math.round(e.height / 256);
  const known = Boolean(view.grid) && cols === view.cols && rows === view.rows;
  if (known) {
    const { map: m, zoom, c, r } = view;
    sessionStorage.setItem(kViewKey, JSON.stringify({ key: viewKey(e),
      view: { map: m, zoom, c, r, cols, rows } }));
  }
  return known;
}

function onMap(e) {
  if (e.version <= fv.mapVersion || !e.start || !e.end) return;
  fv.mapVersion = e.version;
  fv.mapEventAt = performance.now();
  const url = withToken(e.url);
  // Loaded before it replaces the shown one, so the map never flashes empty.
  const picture = new Image();
  const placed = followView(e);
  picture.onload = async () => {
    const known = await placed;
    if (e.version !== fv.mapVersion) return;
    fv.mapLoadedAt = performance.now();
    const area = known ? cellBounds(view.grid, e.start, e.end, view.c, view.r, view.cols, view.rows)
      : L.latLngBounds(e.start, e.end);
    fv.mapBounds = area;
    if (!mapImage) {
      mapImage = L.imageOverlay(url, area, { pane: 'mapimage', opacity: mapOpacity() });
      if ($('map-image-shown').checked) mapImage.addTo(map);
      map.fitBounds(area);
    } else {
      mapImage.setUrl(url);
      mapImage.setBounds(area);
    }
    const shown = () => {
      fv.mapDrawn = { version: e.version, at: performance.now() };
    };
    if (map.hasLayer(mapImage)) mapImage.once('load', shown);
    else shown();
    const where = known ? 'map ' + view.map + ' level ' + view.zoom + ', tiles ' + (view.c + 1) +
        ' to ' + (view.c + view.cols) + ' of ' + view.grid.columns + ' across and ' +
        (view.r + 1) + ' to ' + (view.r + view.rows) + ' of ' + view.grid.rows + ' down'
      : 'placed on the whole photograph: the page did not send the request that made it, so it does not know which tiles it shows';
    $('map-info').textContent = 'map image ' + e.width + ' x ' + e.height + ' (' + where +
      '), from ' + deg(area.getNorth()) + ', ' + deg(area.getWest()) + ' to ' +
      deg(area.getSouth()) + ', ' + deg(area.getEast()) + ' (' + e.time + ')';
  };
  picture.src = url;
}

function mapOpacity() {
  return Number($('map-image-opacity').value) / 100;
}
$('map-image-opacity').addEventListener('input', () => {
  if (mapImage) mapImage.setOpacity(mapOpacity());
});
$('map-image-shown').addEventListener('change', () => {
  if (!mapImage) return;
  if ($('map-image-shown').checked) mapImage.addTo(map);
  else map.removeLayer(mapImage);
});

// ---- The crawler: its live position with its recent track.

const kTrackPoints = 200;
function onView(e) {
  if (e.version <= fv.viewVersion) return;
  fv.viewVersion = e.version;
  const img = $('view');
  img.onload = () => {
    img.hidden = false;
    $('view-empty').hidden = true;
    fv.viewDrawn = { version: e.version, at: performance.now() };
  };
  img.src = withToken(e.url);
  let text = 'crawler view ' + e.width + ' x ' + e.height;
  if (e.position) {
    text += ', crawler at ' + deg(e.position[0]) + ', ' + deg(e.position[1]);
    if (!crawlerMarker) {
      crawlerMarker = L.marker(e.position, { title: 'the crawler' }).addTo(trackLayer);
      crawlerTrack = L.polyline([], { color: '#06c', weight: 2 }).addTo(trackLayer);
      crawlerTrack.bindTooltip('the crawler\'s recent track');
    } else {
      crawlerMarker.setLatLng(e.position);
    }
    const points = crawlerTrack.getLatLngs();
    const last = points[points.length - 1];
    if (!last || last.lat !== e.position[0] || last.lng !== e.position[1]) {
      points.push(L.latLng(e.position));
      if (points.length > kTrackPoints) points.shift();
      crawlerTrack.setLatLngs(points);
    }
  }
  $('view-info').textContent = text + ' (' + e.time + ')';
}
$('track-shown').addEventListener('change', () => {
  if ($('track-shown').checked) trackLayer.addTo(map);
  else map.removeLayer(trackLayer);
});

function connect() {
  const events = new EventSource(withToken('events'));
  events.addEventListener('hello', () => {
    $('log').textContent = '';
  });
  events.onmessage = (m) => {
    const e = JSON.parse(m.data);
    if (e.type === 'status') onStatus(e);
    else if (e.type === 'completion') onCompletion(e);
    else if (e.type === 'map') onMap(e);
    else if (e.type === 'view') onView(e);
  };
  events.onerror = () => {
    $('reach').textContent = 'the console does not answer';
    $('reach').className = 'bad';
    showReady(false, 'the console does not answer');
  };
}

async function send(line) {
  $('notice').textContent = '';
  let reply;
  try {
    const r = await fetch(withToken('command'), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Console-Token': pageToken },
      body: JSON.stringify({ line }),
    });
    reply = r.ok ? await r.json() : { code: -1, lines: ['refused: ' + (await r.text())] };
  } catch (err) {
    reply = { code: -1, lines: ['refused: the console does not answer (' + err + ')'] };
  }
  fv.lastReply = reply;
  for (const l of reply.lines) {
    const refused = l.startsWith('refused') || l.startsWith('not ');
    log(l, refused ? 'refused' : '', '');
    if (refused) $('notice').textContent = l;
  }
  return reply;
}

const quoted = (text) => '"' + text + '"';
const value = (id) => $(id).value.trim() || '0';

function makeTilesLine() {
  return 'make-tiles ' + ['p1', 'p2', 'p3', 'p4', 'p5', 'p6', 'p7', 'p8'].map(value).join(' ');
}

// What each request changes of the map image, for the image that answers it.
const viewChange = {
  'display': () => (Number(value('display-map')) > 0
    ? { kind: 'select', map: Number(value('display-map')) } : null),
  'arrow-up': () => ({ kind: 'scroll', direction: 'up' }),
  'arrow-down': () => ({ kind: 'scroll', direction: 'down' }),
  'arrow-left': () => ({ kind: 'scroll', direction: 'left' }),
  'arrow-right': () => ({ kind: 'scroll', direction: 'right' }),
  'zoom-in': () => ({ kind: 'zoom', inward: true }),
  'zoom-out': () => ({ kind: 'zoom', inward: false }),
  'map-aerial': () => ({ kind: 'same' }),
  'map-standard': () => ({ kind: 'same' }),
};

const requests = {
  'register': () => 'register ' + quoted($('register-text').value),
  'make-tiles': makeTilesLine,
  'display': () =>
    'display ' + value('display-map') + ' ' + value('display-source') + ' ' + value('display-key'),
  'delete-plan-list': () => 'delete-plan-list ' + value('plan-list-no'),
  'arrow-up': () => 'arrow map up',
  'arrow-down': () => 'arrow map down',
  'arrow-left': () => 'arrow map left',
  'arrow-right': () => 'arrow map right',
  'zoom-in': () => 'zoom in',
  'zoom-out': () => 'zoom out',
  'map-aerial': () => 'map-change aerial',
  'map-standard': () => 'map-change standard',
  'slide-1': () => 'arrow view 1',
  'slide-2': () => 'arrow view 2',
};

// Sends the request of control `id`; true when the console took it.
async function press(id) {
  const before = pendingView;
  if (viewChange[id]) pendingView = viewChange[id]() || pendingView;
  const reply = await send(requests[id]());
  if (reply.code !== 0) {
    pendingView = before;
    return false;
  }
  if (id === 'register') {
    lastRegistered = $('register-text').value;
    startWork('register', 'registering "' + lastRegistered + '"');
  } else if (id === 'make-tiles') {
    startWork('make-tiles', $('p1').selectedOptions[0].textContent + ' at level ' + value('p8'));
  }
  return true;
}
for (const id of Object.keys(requests)) {
  $(id).addEventListener('click', () => press(id));
}

const arrowKeys = { ArrowUp: 'up', ArrowDown: 'down', ArrowLeft: 'left', ArrowRight: 'right' };
document.addEventListener('keydown', (k) => {
  const direction = arrowKeys[k.key];
  const typing = ['INPUT', 'SELECT', 'TEXTAREA'].includes(document.activeElement.tagName);
  if (!direction || typing) return;
  k.preventDefault();
  fv.keyAt = performance.now();
  if (fv.ready) press('arrow-' + direction);
});

// ---- The area of a tile request: the edge fields, drawn on the map, set by two clicks
// or by a photograph of the photo layer.

function drawArea() {
  const v = ['p4', 'p5', 'p6', 'p7'].map((id) => parseFloat($(id).value));
  if (v.some((x) => !isFinite(x))) {
    if (areaBox) map.removeLayer(areaBox);
    areaBox = null;
    return;
  }
  const area = L.latLngBounds([v[0], v[1]], [v[2], v[3]]);
  if (!areaBox) {
    areaBox = L.rectangle(area, { color: '#d60', fill: false, dashArray: '6 4',
      className: 'make-tiles-area' }).addTo(map);
    areaBox.bindTooltip('the area of the make-tiles form');
  } else {
    areaBox.setBounds(area);
  }
}
for (const id of ['p4', 'p5', 'p6', 'p7']) $(id).addEventListener('input', drawArea);
$('draw-area').addEventListener('click', () => {
  $('notice').textContent = 'click one corner of the area, then the other';
  map.once('click', (a) => {
    map.once('click', (b) => {
      $('p4').value = deg(Math.max(a.latlng.lat, b.latlng.lat));
      $('p5').value = deg(Math.min(a.latlng.lng, b.latlng.lng));
      $('p6').value = deg(Math.min(a.latlng.lat, b.latlng.lat));
      $('p7').value = deg(Math.max(a.latlng.lng, b.latlng.lng));
      $('notice').textContent = '';
      drawArea();
    });
  });
});

// A photograph's tile request: its robot kind, plan, level, and its footprint with a
// margin of about a metre, so that the query finds the camera point on the area's edge
// when the footprint has narrowed to it.
const kAreaMargin = 0.00001;
function fillMakeTiles(p) {
  const f = p.footprint || [p.position[0], p.position[1], p.position[0], p.position[1]];
  $('p1').value = '1';
  $('p2').value = String(p.robot_kind);
  $('p3').value = String(p.plan_no);
  $('p4').value = deg(f[0] + kAreaMargin);
  $('p5').value = deg(f[1] - kAreaMargin);
  $('p6').value = deg(f[2] - kAreaMargin);
  $('p7').value = deg(f[3] + kAreaMargin);
  if (p.zoom !== null) $('p8').value = String(p.zoom);
  drawArea();
}
fv.fillMakeTiles = fillMakeTiles;

// ---- Every registered photograph: its footprint and its camera point; a crawler's
// stored shot by its position.

function photoText(p) {
  return p.plan + ', ' + p.robot + ', ' + p.time + ' — ' + p.folder + '/' + p.file +
    ' at ' + p.altitude.toFixed(1) + ' m' + (p.zoom !== null ? ', level ' + p.zoom : '');
}

async function loadPhotos() {
  let list;
  try {
    const r = await fetch(withToken('photos'));
    list = (await r.json()).photos;
  } catch (err) {
    log('the photographs cannot be listed: ' + err, 'refused', '');
    return;
  }
  photos = list;
  fv.photos = list;
  photoLayer.clearLayers();
  const shots = new Map();
  for (const p of list) {
    if (p.robot_kind === 2 && p.shot_no) {
      if (!shots.has(p.shot_no)) shots.set(p.shot_no, []);
      shots.get(p.shot_no).push(p);
      continue;
    }
    if (p.footprint) {
      L.rectangle([[p.footprint[0], p.footprint[1]], [p.footprint[2], p.footprint[3]]],
        { color: '#a0a', weight: 1, fillOpacity: 0.04, interactive: false }).addTo(photoLayer);
    }
    const point = L.circleMarker(p.position, { radius: 5, color: '#a0a', weight: 2,
      fillOpacity: 0.6, className: 'photo-point' });
    point.bindTooltip(photoText(p));
    point.on('click', () => fillMakeTiles(p));
    point.photo = p;
    point.addTo(photoLayer);
  }
  for (const [no, cameras] of shots) {
    const p = cameras[0];
    const point = L.circleMarker(p.position, { radius: 6, color: '#063', weight: 2,
      fillColor: '#3c6', fillOpacity: 0.8, className: 'shot-point' });
    point.bindTooltip('stored shot ' + no + ': ' + p.plan + ', ' + p.robot + ', ' + p.time +
      ', cameras ' + cameras.map((c) => c.camera).join(''));
    point.on('click', () => {
      $('display-source').value = '2';
      $('display-key').value = String(no);
    });
    point.shot = no;
    point.addTo(photoLayer);
  }
  // The shooting plans, to pick the plan of a tile request by its name.
  const plans = new Map(list.map((p) => [p.plan_no, p.plan]));
  $('plan-list').replaceChildren(...[...plans].map(([no, name]) => {
    const o = document.createElement('option');
    o.value = String(no);
    o.label = name;
    return o;
  }));
  if (!fittedOnce && list.length && !mapImage) {
    fittedOnce = true;
    map.fitBounds(L.latLngBounds(list.map((p) => p.position)).pad(0.3), { animate: false });
  }
}
$('photos-shown').addEventListener('change', () => {
  if ($('photos-shown').checked) photoLayer.addTo(map);
  else map.removeLayer(photoLayer);
});

// ---- The tiles of one level of a map, each on its own cell.

// The layer, and when its tiles have loaded (or failed to).
async function tilesLayer(mapNo, zoom, kind, fresh) {
  const grid = await tileGrid(mapNo, zoom, fresh);
  if (!grid) return null;
  const setOf = setGrids(grid);
  // Each layer asks for its own copy: a later set of the plan may replace these records.
  const stamp = 'v=' + Date.now();
  const layer = L.layerGroup();
  const loads = [];
  for (const t of grid.tiles) {
    const url = withToken('tiles/' + mapNo + '/' + kind + '/' + zoom + '/' + t.x + '/' + t.y +
      '.png?' + stamp);
    const tile = L.imageOverlay(url, tileBounds(grid, setOf, t),
      { className: 'map-tile', pane: 'tiles' });
    loads.push(new Promise((resolve) => tile.once('load error', resolve)));
    tile.addTo(layer);
  }
  return { layer, loaded: Promise.all(loads) };
}

async function showTiles() {
  if (tileLayer) map.removeLayer(tileLayer);
  tileLayer = null;
  const chosen = $('tile-set').value;
  if (!chosen) return;
  const [mapNo, zoom] = chosen.split('/');
  const made = await tilesLayer(mapNo, zoom, $('tile-kind').value, true);
  if (!made) {
    log('the tiles of map ' + mapNo + ' at level ' + zoom + ' cannot be listed', 'refused', '');
    return;
  }
  if (tileLayer) map.removeLayer(tileLayer);
  tileLayer = made.layer.addTo(map);
}
$('tile-set').addEventListener('change', showTiles);
$('tile-kind').addEventListener('change', showTiles);

async function loadTileSets() {
  let sets;
  try {
    sets = await (await fetch(withToken('tilesets'))).json();
  } catch (err) {
    log('the tile sets cannot be listed: ' + err, 'refused', '');
    return [];
  }
  // The registered maps, to pick the one to display.
  $('map-list').replaceChildren(...sets.map((s) => {
    const o = document.createElement('option');
    o.value = String(s.map_no);
    o.label = s.name;
    return o;
  }));
  const select = $('tile-set');
  const chosen = select.value;
  const options = [new Option('none', '')];
  for (const s of sets) {
    mapLevels.set(String(s.map_no), [...s.levels].sort((a, b) => a - b));
    for (const z of s.levels) {
      options.push(new Option('map ' + s.map_no + ' ' + s.name + ', level ' + z, s.map_no + '/' + z));
    }
  }
  select.replaceChildren(...options);
  select.value = options.some((o) => o.value === chosen) ? chosen : '';
  return sets;
}

// ---- The survey as it lands: after a registration, a tile set of each new photograph,
// one request after another, each shown as soon as it is registered.

let lastRegistered = '';
const seenPhotos = new Set();
let surveyRunning = false;

function rememberPhotos() {
  for (const p of photos) seenPhotos.add(p.no);
}

function waitReady(ms) {
  return new Promise((resolve) => {
    const started = performance.now();
    const poll = () => {
      if (fv.ready || performance.now() - started > ms) resolve(fv.ready);
      else setTimeout(poll, 200);
    };
    poll();
  });
}

async function surveyAfterRegister() {
  const fresh = photos.filter((p) => !seenPhotos.has(p.no));
  rememberPhotos();
  if (!$('survey-auto').checked || surveyRunning) return;
  const cut = fresh.filter((p) => p.robot_kind !== 2 && p.zoom !== null &&
    p.folder === lastRegistered);
  $('survey-pane').hidden = false;
  const bar = $('survey-progress');
  if (!cut.length) {
    bar.max = 1;
    bar.value = 0;
    $('survey-text').textContent = 'no new photograph of "' + lastRegistered +
      '" is taken at a tile level\'s height';
    return;
  }
  surveyRunning = true;
  bar.max = cut.length;
  bar.value = 0;
  let made = 0;
  for (let i = 0; i < cut.length; ++i) {
    const p = cut[i];
    $('survey-text').textContent = 'tile set ' + (i + 1) + ' of ' + cut.length + ': ' + p.file +
      ' (' + made + ' made)';
    // A request refused because Regento is still busy is sent again once it is ready.
    let code = 0;
    for (let attempt = 0; attempt < 3 && code !== 8 && code !== 9; ++attempt) {
      if (!(await waitReady(120000))) break;
      fillMakeTiles(p);
      const done = nextCompletion([8, 9]);
      if (await press('make-tiles')) code = await done;
      else await new Promise((r) => setTimeout(r, 500));
    }
    if (code === 8) {
      const sets = await loadTileSets();
      const set = sets.find((s) => s.name === p.plan);
      const shown = set ? await tilesLayer(set.map_no, p.zoom, 'aerial', true) : null;
      if (shown) {
        shown.layer.addTo(surveyLayer);
        // The next set may replace these records: its request waits for these pictures.
        await Promise.race([shown.loaded, new Promise((r) => setTimeout(r, 30000))]);
        made += 1;
      }
    }
    bar.value = i + 1;
  }
  $('survey-text').textContent = made + ' of ' + cut.length + ' tile sets made and shown';
  surveyRunning = false;
}
fv.surveyLayer = surveyLayer;

fv.loadTileSets = loadTileSets;
fv.loadPhotos = loadPhotos;
fv.map = map;
fv.fitMapImage = () => {
  if (mapImage) map.fitBounds(mapImage.getBounds(), { animate: false });
};

showReady(false, 'not connected yet');
loadTileSets();
loadPhotos().then(rememberPhotos);
connect();
