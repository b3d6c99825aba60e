// The operator's page: requests go to the console as command lines, what the console
// reads of Regento and of the views comes back as server-sent events.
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
const withToken = (path) =>
  token ? path + (path.includes('?') ? '&' : '?') + 'token=' + encodeURIComponent(token) : path;

const map = L.map('map').setView([36.065, 140.105], 14);
let tileLayer = null;
let mapImage = null;
let crawlerMarker = null;
let areaBox = null;
const tileLevels = new Map();  // map number: the lowest and highest level of its tiles

function log(text, kind, time) {
  const item = document.createElement('li');
  item.textContent = (time ? time + '  ' : '') + text;
  if (kind) item.className = kind;
  const list = $('log');
  const atEnd = list.scrollTop + list.clientHeight >= list.scrollHeight - 4;
  list.appendChild(item);
  if (atEnd) list.scrollTop = list.scrollHeight;
}

function showReady(ready, why) {
  fv.ready = ready;
  for (const b of document.querySelectorAll('.request')) {
    b.disabled = !ready;
    b.title = ready ? '' : 'refused now: ' + why;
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

function onCompletion(e) {
  let text = 'completion ' + e.code + ', ' + e.detail + ' (' + e.outcome + '): ' + e.meaning;
  if (e.earlier) text += '; posted before this console started';
  if (e.after) text += '; ' + e.after;
  log(text, e.outcome, e.time);
  // A new tile set may have been made.
  if (e.code === 8 || e.code === 10) loadTileSets();  // a map made or deleted
}

function bounds(a, b) {
  return L.latLngBounds([a[0], a[1]], [b[0], b[1]]);
}

function onMap(e) {
  if (e.version <= fv.mapVersion || !e.start || !e.end) return;
  fv.mapVersion = e.version;
  fv.mapEventAt = performance.now();
  const area = bounds(e.start, e.end);
  const url = withToken(e.url);
  // Loaded before it replaces the shown one, so the map never flashes empty.
  const picture = new Image();
  picture.onload = () => {
    if (e.version !== fv.mapVersion) return;
    fv.mapLoadedAt = performance.now();
    if (!mapImage) {
      mapImage = L.imageOverlay(url, area, { opacity: 1 }).addTo(map);
      map.fitBounds(area);
    } else {
      mapImage.setUrl(url);
      mapImage.setBounds(area);
    }
    const shown = () => {
      fv.mapDrawn = { version: e.version, at: performance.now() };
    };
    mapImage.once('load', shown);
    $('map-info').textContent = 'map image ' + e.width + ' x ' + e.height + ', corners ' +
      e.start.join(', ') + ' to ' + e.end.join(', ') + ' (' + e.time + ')';
  };
  picture.src = url;
}

function onView(e) {
  if (e.version <= fv.viewVersion) return;
  fv.viewVersion = e.version;
  const img = $('view');
  img.onload = () => {
    fv.viewDrawn = { version: e.version, at: performance.now() };
  };
  img.src = withToken(e.url);
  let text = 'crawler view ' + e.width + ' x ' + e.height;
  if (e.position) {
    text += ', position ' + e.position.join(', ');
    if (!crawlerMarker) crawlerMarker = L.marker(e.position, { title: 'crawler' }).addTo(map);
    else crawlerMarker.setLatLng(e.position);
  }
  $('view-info').textContent = text + ' (' + e.time + ')';
}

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
      headers: { 'Content-Type': 'text/plain' },
      body: line,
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

const requests = {
  'register': () => 'register ' + quoted($('register-text').value),
  'make-tiles': () =>
    'make-tiles ' + ['p1', 'p2', 'p3', 'p4', 'p5', 'p6', 'p7', 'p8'].map(value).join(' '),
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
for (const [id, line] of Object.entries(requests)) {
  $(id).addEventListener('click', () => send(line()));
}

const arrowKeys = { ArrowUp: 'up', ArrowDown: 'down', ArrowLeft: 'left', ArrowRight: 'right' };
document.addEventListener('keydown', (k) => {
  const direction = arrowKeys[k.key];
  const typing = ['INPUT', 'SELECT', 'TEXTAREA'].includes(document.activeElement.tagName);
  if (!direction || typing) return;
  k.preventDefault();
  fv.keyAt = performance.now();
  if (fv.ready) send('arrow map ' + direction);
});

// The area of a tile request: the P4..P7 fields, drawn on the map, or set by two clicks.
function drawArea() {
  const v = ['p4', 'p5', 'p6', 'p7'].map((id) => parseFloat($(id).value));
  if (v.some((x) => !isFinite(x))) return;
  const area = L.latLngBounds([v[0], v[1]], [v[2], v[3]]);
  if (!areaBox) areaBox = L.rectangle(area, { color: '#d60', fill: false }).addTo(map);
  else areaBox.setBounds(area);
}
for (const id of ['p4', 'p5', 'p6', 'p7']) $(id).addEventListener('input', drawArea);
$('draw-area').addEventListener('click', () => {
  $('notice').textContent = 'click one corner of the area, then the other';
  map.once('click', (a) => {
    map.once('click', (b) => {
      $('p4').value = Math.max(a.latlng.lat, b.latlng.lat).toFixed(6);
      $('p5').value = Math.min(a.latlng.lng, b.latlng.lng).toFixed(6);
      $('p6').value = Math.min(a.latlng.lat, b.latlng.lat).toFixed(6);
      $('p7').value = Math.max(a.latlng.lng, b.latlng.lng).toFixed(6);
      $('notice').textContent = '';
      drawArea();
    });
  });
});

// A map's tiles are cut from its own photograph, not on the web's tile grid: each one is
// placed by its two corners, the highest level the map keeps.
async function showTiles() {
  if (tileLayer) map.removeLayer(tileLayer);
  tileLayer = null;
  const set = $('tile-set').value;
  if (!set) return;
  const z = tileLevels.get(set).max;
  const kind = $('tile-kind').value;
  let tiles = [];
  try {
    tiles = await (await fetch(withToken('tileset/' + set + '/' + z))).json();
  } catch (err) {
    log('the tiles of map ' + set + ' cannot be listed: ' + err, 'refused', '');
    return;
  }
  const layer = L.layerGroup();
  for (const t of tiles) {
    const url = withToken('tiles/' + set + '/' + kind + '/' + z + '/' + t.x + '/' + t.y + '.png');
    L.imageOverlay(url, bounds(t.start, t.end), { className: 'map-tile' }).addTo(layer);
  }
  tileLayer = layer.addTo(map);
  for (const o of layer.getLayers()) o.bringToBack();
}
$('tile-set').addEventListener('change', showTiles);
$('tile-kind').addEventListener('change', showTiles);

async function loadTileSets() {
  try {
    const r = await fetch(withToken('tilesets'));
    const sets = await r.json();
    const select = $('tile-set');
    // The registered maps, to pick the one to display.
    const maps = $('map-list');
    maps.replaceChildren(...sets.map((s) => {
      const o = document.createElement('option');
      o.value = String(s.map_no);
      o.label = s.name;
      return o;
    }));
    for (const s of sets.filter((set) => set.levels.length)) {
      const key = String(s.map_no);
      const known = tileLevels.has(key);
      tileLevels.set(key, { min: Math.min(...s.levels), max: Math.max(...s.levels) });
      if (known) continue;
      const o = document.createElement('option');
      o.value = key;
      o.textContent = 'map ' + s.map_no + ' ' + s.name + ' (level ' + s.levels.join(', ') + ')';
      select.appendChild(o);
    }
  } catch (err) {
    log('the tile sets cannot be listed: ' + err, 'refused', '');
  }
}

fv.loadTileSets = loadTileSets;
fv.map = map;
fv.fitMapImage = () => {
  if (mapImage) map.fitBounds(mapImage.getBounds(), { animate: false });
};

showReady(false, 'not connected yet');
drawArea();
loadTileSets();
connect();
