#include "stores/logic/pg_photo_catalogue.h"

#include <algorithm>
#include <functional>

namespace fv {
namespace stores {
namespace {

constexpr int kSchemaVersion = 1;
// The image store's writers go one at a time (see PgTransaction).
constexpr int64_t kWriterLock = 0x66760003;

// A query whose area and band hold fewer candidates than this sorts them by time; a
// wider one walks the plan's photographs in time order, where the 100 come early. The
// candidates are read once: up to this many, and only when there are this many is the
// walk taken.
constexpr int64_t kAreaCandidateLimit = 2000;

// Texts compare byte by byte ("C"), as SQLite's do, so the time order and the names are
// the same on both. The register texts of the first start are kept as bytes: they come
// from the configuration in whatever code page it was written.
const char* const kSchema = R"sql(
CREATE EXTENSION IF NOT EXISTS postgis;
CREATE TABLE IF NOT EXISTS plans (
  plan_no BIGINT PRIMARY KEY,
  robot_kind BIGINT NOT NULL,
  name TEXT COLLATE "C" NOT NULL,
  UNIQUE (robot_kind, name));
CREATE TABLE IF NOT EXISTS shots (
  shot_no BIGINT PRIMARY KEY,
  plan_no BIGINT NOT NULL REFERENCES plans (plan_no),
  robot_identifier TEXT COLLATE "C" NOT NULL,
  shooting_time TEXT COLLATE "C" NOT NULL,
  UNIQUE (plan_no, robot_identifier, shooting_time));
CREATE INDEX IF NOT EXISTS shots_by_time ON shots (plan_no, shooting_time, shot_no);
CREATE TABLE IF NOT EXISTS photos (
  photo_no BIGINT PRIMARY KEY,
  file_name TEXT COLLATE "C" NOT NULL,
  folder_path TEXT COLLATE "C" NOT NULL,
  image_width BIGINT NOT NULL,
  image_height BIGINT NOT NULL,
  robot_identifier TEXT COLLATE "C" NOT NULL,
  camera_no BIGINT NOT NULL,
  latitude DOUBLE PRECISION NOT NULL,
  longitude DOUBLE PRECISION NOT NULL,
  altitude DOUBLE PRECISION NOT NULL,
  direction DOUBLE PRECISION NOT NULL,
  pitch DOUBLE PRECISION NOT NULL,
  roll DOUBLE PRECISION NOT NULL,
  shooting_time TEXT COLLATE "C" NOT NULL,
  shooting_plan_name TEXT COLLATE "C" NOT NULL,
  robot_kind BIGINT NOT NULL,
  plan_no BIGINT NOT NULL REFERENCES plans (plan_no),
  shot_no BIGINT REFERENCES shots (shot_no),
  camera TEXT COLLATE "C" CHECK (camera IS NULL OR camera IN ('A', 'B', 'C', 'D')),
  position geometry GENERATED ALWAYS AS (ST_MakePoint(longitude, latitude)) STORED,
  UNIQUE (folder_path, file_name),
  UNIQUE (shot_no, camera));
CREATE INDEX IF NOT EXISTS photos_by_time
  ON photos (robot_kind, plan_no, shooting_time, photo_no) INCLUDE (latitude, longitude, altitude);
CREATE INDEX IF NOT EXISTS photos_by_area ON photos USING gist (position);
CREATE TABLE IF NOT EXISTS start_imports (
  no BIGINT PRIMARY KEY,
  text BYTEA NOT NULL);
CREATE TABLE IF NOT EXISTS plan_lists (
  list_kind BIGINT NOT NULL,
  no BIGINT NOT NULL,
  robot_kind BIGINT NOT NULL,
  name TEXT COLLATE "C" NOT NULL,
  PRIMARY KEY (list_kind, no));
)sql";

const char* const kPhotoColumns =
    "p.photo_no, p.file_name, p.folder_path, p.image_width, p.image_height, p.robot_identifier, "
    "p.camera_no, p.latitude, p.longitude, p.altitude, p.direction, p.pitch, p.roll, "
    "p.shooting_time, p.shooting_plan_name, p.robot_kind, COALESCE(p.shot_no, 0), "
    "COALESCE(p.camera, '')";

PhotoRecord readPhoto(const PgRows& r, int row) {
  PhotoRecord p;
  p.photo_no = static_cast<uint32_t>(r.integer(row, 0));
  p.file_name = r.text(row, 1);
  p.folder_path = r.text(row, 2);
  p.image_width = static_cast<uint32_t>(r.integer(row, 3));
  p.image_height = static_cast<uint32_t>(r.integer(row, 4));
  p.robot_identifier = r.text(row, 5);
  p.camera_no = static_cast<uint32_t>(r.integer(row, 6));
  p.latitude = r.real(row, 7);
  p.longitude = r.real(row, 8);
  p.altitude = r.real(row, 9);
  p.direction = r.real(row, 10);
  p.pitch = r.real(row, 11);
  p.roll = r.real(row, 12);
  p.shooting_time = r.text(row, 13);
  p.shooting_plan_name = r.text(row, 14);
  p.robot_kind = static_cast<uint32_t>(r.integer(row, 15));
  p.shot_no = static_cast<uint32_t>(r.integer(row, 16));
  p.camera = r.text(row, 17);
  return p;
}

int64_t wide(uint32_t v) { return static_cast<int64_t>(v); }

// Gives the rows of `fresh` (a query of the new keys and the batch position where each
// first appears, as "first") numbers from counter `counter` in that order, as the
// one-by-one registration of the SQLite side gives them, and inserts them with
// `insert` ("INSERT INTO ... SELECT $1 + k - 1, ... FROM numbered").
Status numberNew(PgConnection& db, const char* counter, const std::string& fresh,
                 const std::string& insert) {
  const Result<PgRows> count = db.query(("SELECT COUNT(*) FROM (" + fresh + ") f").c_str());
  if (!count) return count.status();
  const int64_t n = count->integer(0, 0);
  if (n == 0) return Status::Ok();
  const Result<int64_t> first = takeNumbers(db, counter, n);
  if (!first) return first.status();
  const std::string sql =
      "WITH numbered AS (SELECT f.*, ROW_NUMBER() OVER (ORDER BY f.first) AS k"
      " FROM (" +
      fresh + ") f) " + insert;
  return db.run(sql.c_str(), PgParams().add(*first));
}

}  // namespace

Status PgPhotoCatalogue::initialise(bool existing_only, bool& created) {
  return initialisePgSchema(m_db, "photos", kSchemaVersion, kSchema, existing_only, created);
}

PgFolderReplacement::PgFolderReplacement(PgConnection& db, std::string folder,
                                         std::function<void(int64_t)> committed)
    : m_db(db),
      m_folder(std::move(folder)),
      m_onCommitted(std::move(committed)),
      m_tx(std::make_unique<PgTransaction>(db, kWriterLock)) {
  m_status = m_tx->began();
  if (m_status) {
    m_status = m_db.execute(
        "CREATE TEMP TABLE photo_batch (seq BIGINT, file_name TEXT COLLATE \"C\","
        " folder_path TEXT COLLATE \"C\", image_width BIGINT, image_height BIGINT,"
        " robot_identifier TEXT COLLATE \"C\", camera_no BIGINT, latitude DOUBLE PRECISION,"
        " longitude DOUBLE PRECISION, altitude DOUBLE PRECISION, direction DOUBLE PRECISION,"
        " pitch DOUBLE PRECISION, roll DOUBLE PRECISION, shooting_time TEXT COLLATE \"C\","
        " shooting_plan_name TEXT COLLATE \"C\", robot_kind BIGINT, camera TEXT COLLATE \"C\")"
        " ON COMMIT DROP;"
        "CREATE TEMP TABLE old_shots (shot_no BIGINT) ON COMMIT DROP");
  }
  // Only the shots of the folder's old photographs can lose their last photograph.
  if (m_status) {
    m_status = m_db.run(
        "WITH gone AS (DELETE FROM photos WHERE folder_path = $1 RETURNING shot_no)"
        " INSERT INTO old_shots SELECT DISTINCT shot_no FROM gone WHERE shot_no IS NOT NULL",
        PgParams().add(m_folder));
  }
}

PgFolderReplacement::~PgFolderReplacement() = default;

Status PgFolderReplacement::add(const std::vector<PhotoRecord>& photos) {
  if (m_status) m_status = addBatch(photos);
  return m_status;
}

Status PgFolderReplacement::addBatch(const std::vector<PhotoRecord>& photos) {
  if (photos.empty()) return Status::Ok();
  m_added += static_cast<int64_t>(photos.size());
  Status s = m_db.run("TRUNCATE photo_batch");
  if (!s) return s;
  CopyRows rows;
  rows.reserve(photos.size() * 200);
  int64_t seq = 0;
  for (const PhotoRecord& p : photos) {
    rows.add(seq++)
        .add(p.file_name)
        .add(p.folder_path)
        .add(wide(p.image_width))
        .add(wide(p.image_height))
        .add(p.robot_identifier)
        .add(wide(p.camera_no))
        .add(p.latitude)
        .add(p.longitude)
        .add(p.altitude)
        .add(p.direction)
        .add(p.pitch)
        .add(p.roll)
        .add(p.shooting_time)
        .add(p.shooting_plan_name)
        .add(wide(p.robot_kind))
        .add(p.camera)
        .endRow();
  }
  const Result<int64_t> copied = m_db.copyIn("COPY photo_batch FROM STDIN", rows.text());
  if (!copied) return copied.status();

  // Plans and shots are looked up photograph by photograph by their keys (a subquery
  // each, which no plan turns into a walk of all shots), so a batch costs its own size.
  s = numberNew(m_db, "plans",
                "SELECT b.robot_kind, b.shooting_plan_name AS name, MIN(b.seq) AS first"
                " FROM photo_batch b WHERE (SELECT p.plan_no FROM plans p WHERE"
                " p.robot_kind = b.robot_kind AND p.name = b.shooting_plan_name) IS NULL"
                " GROUP BY b.robot_kind, b.shooting_plan_name",
                "INSERT INTO plans (plan_no, robot_kind, name)"
                " SELECT $1 + k - 1, robot_kind, name FROM numbered");
  // A crawler shot keeps its number when its folder is registered again.
  if (s) {
    s = numberNew(m_db, "shots",
                  "SELECT p.plan_no, b.robot_identifier, b.shooting_time, MIN(b.seq) AS first"
                  " FROM photo_batch b JOIN plans p ON p.robot_kind = b.robot_kind"
                  " AND p.name = b.shooting_plan_name WHERE b.camera <> '' AND"
                  " (SELECT s.shot_no FROM shots s WHERE s.plan_no = p.plan_no"
                  " AND s.robot_identifier = b.robot_identifier"
                  " AND s.shooting_time = b.shooting_time) IS NULL"
                  " GROUP BY p.plan_no, b.robot_identifier, b.shooting_time",
                  "INSERT INTO shots (shot_no, plan_no, robot_identifier, shooting_time)"
                  " SELECT $1 + k - 1, plan_no, robot_identifier, shooting_time FROM numbered");
  }
  if (!s) return s;
  const Result<int64_t> first = takeNumbers(m_db, "photos", static_cast<int64_t>(photos.size()));
  if (!first) return first.status();
  s = m_db.run(
      "INSERT INTO photos (photo_no, file_name, folder_path, image_width, image_height,"
      " robot_identifier, camera_no, latitude, longitude, altitude, direction, pitch, roll,"
      " shooting_time, shooting_plan_name, robot_kind, plan_no, shot_no, camera)"
      " SELECT $1 + b.seq, b.file_name, b.folder_path, b.image_width, b.image_height,"
      " b.robot_identifier, b.camera_no, b.latitude, b.longitude, b.altitude, b.direction,"
      " b.pitch, b.roll, b.shooting_time, b.shooting_plan_name, b.robot_kind, p.plan_no,"
      " CASE WHEN b.camera <> '' THEN (SELECT s.shot_no FROM shots s WHERE"
      " s.plan_no = p.plan_no AND s.robot_identifier = b.robot_identifier"
      " AND s.shooting_time = b.shooting_time) END, NULLIF(b.camera, '') FROM photo_batch b"
      " JOIN plans p ON p.robot_kind = b.robot_kind AND p.name = b.shooting_plan_name"
      " ORDER BY b.seq",
      PgParams().add(*first));
  if (!s) return Status::Error("photographs of " + m_folder + ": " + s.message);
  return Status::Ok();
}

Status PgFolderReplacement::commit() {
  if (!m_status) return m_status;
  if (m_committed) return Status::Error("the folder's replacement is already committed");
  // Shots whose photographs all went with the folder.
  m_status = m_db.run(
      "DELETE FROM shots s USING old_shots o WHERE s.shot_no = o.shot_no AND NOT EXISTS"
      " (SELECT 1 FROM photos p WHERE p.shot_no = s.shot_no)");
  if (m_status) m_status = m_tx->commit();
  m_committed = m_status.ok;
  if (m_committed && m_onCommitted) m_onCommitted(m_added);
  return m_status;
}

Status PgPhotoCatalogue::beginFolder(const std::string& folder,
                                     std::unique_ptr<FolderReplacement>& out) {
  auto replacement = std::make_unique<PgFolderReplacement>(
      m_db, folder, [this](int64_t added) { keepStatisticsUp(added); });
  const Status s = replacement->status();
  if (s) out = std::move(replacement);
  return s;
}

void PgPhotoCatalogue::keepStatisticsUp(int64_t added) {
  m_changedSinceAnalyze += added;
  if (m_analyzedRows < 0) {
    const Result<PgRows> r = m_db.query(
        "SELECT GREATEST(reltuples, 0)::BIGINT FROM pg_class WHERE oid = 'photos'::regclass");
    m_analyzedRows = r && r->rows() == 1 ? r->integer(0, 0) : 0;
  }
  // The planner picks the time-order walk for a wide area only when it knows how many
  // photographs a plan holds: a store that grew by a tenth is measured again at once,
  // not when the server's own autovacuum comes to it. A failure here costs only that.
  if (m_changedSinceAnalyze < std::max<int64_t>(1000, m_analyzedRows / 10)) return;
  if (!m_db.run("ANALYZE photos")) return;
  const Result<PgRows> r = m_db.query(
      "SELECT GREATEST(reltuples, 0)::BIGINT FROM pg_class WHERE oid = 'photos'::regclass");
  m_analyzedRows = r && r->rows() == 1 ? r->integer(0, 0) : 0;
  m_changedSinceAnalyze = 0;
}

Status PgPhotoCatalogue::findByCoordinates(const CoordinateQuery& q,
                                           std::vector<PhotoRecord>& out) {
  out.clear();
  // $1 kind, $2 plan, $3 to $8 the bounds, $9 the answer's limit, $10 the candidates'.
  const PgParams values = PgParams()
                              .add(static_cast<int64_t>(q.robot_kind))
                              .add(static_cast<int64_t>(q.plan_no))
                              .add(std::min(q.corner1_latitude, q.corner2_latitude))
                              .add(std::max(q.corner1_latitude, q.corner2_latitude))
                              .add(std::min(q.corner1_longitude, q.corner2_longitude))
                              .add(std::max(q.corner1_longitude, q.corner2_longitude))
                              .add(q.altitude_min)
                              .add(q.altitude_max)
                              .add(static_cast<int64_t>(kMaxCoordinateRecords))
                              .add(kAreaCandidateLimit);
  static const std::string kAreaMatch =
      "position && ST_MakeEnvelope($5::float8, $3::float8, $6::float8, $4::float8)";
  static const std::string kExactMatch =
      "p.robot_kind = $1::bigint AND p.plan_no = $2::bigint"
      " AND p.latitude BETWEEN $3::float8 AND $4::float8"
      " AND p.longitude BETWEEN $5::float8 AND $6::float8"
      " AND p.altitude BETWEEN $7::float8 AND $8::float8";
  // The plan's photographs in the area and band through the area index, checked there
  // (MATERIALIZED keeps the index the way in), up to the candidates' limit; put in time
  // order (columns 14 and 1: the shooting time and the photograph number), each row with
  // the number of candidates, which says whether they were all of them.
  static const std::string kByArea =
      std::string("WITH c AS MATERIALIZED (SELECT ") + kPhotoColumns + " FROM photos p WHERE " +
      kAreaMatch + " AND " + kExactMatch +
      " LIMIT $10) SELECT *, (SELECT count(*) FROM c) FROM c ORDER BY 14, 1 LIMIT $9";
  static const std::string kByTime =
      std::string("SELECT ") + kPhotoColumns + " FROM photos p WHERE " + kExactMatch +
      " AND $10::bigint IS NOT NULL"
      " ORDER BY p.robot_kind, p.plan_no, p.shooting_time, p.photo_no LIMIT $9";

  // Prepared: planning it (the spatial functions) would cost more than running it for a
  // small area, and its plan is the same for any area, the index being its way in.
  Result<PgRows> r = m_db.prepared(kByArea.c_str(), values);
  if (!r) return Status::Error("coordinate query: " + r.message());
  // A wide area, where so many match that the first 100 in time order come early: the
  // plan's photographs walked in that order instead.
  if (r->rows() > 0 && r->integer(0, 18) >= kAreaCandidateLimit) {
    r = m_db.query(kByTime.c_str(), values);
    if (!r) return Status::Error("coordinate query: " + r.message());
  }
  for (int i = 0; i < r->rows(); ++i) out.push_back(readPhoto(*r, i));
  return Status::Ok();
}

Status PgPhotoCatalogue::findShot(uint32_t shot_no, ShotStep step, uint32_t& found,
                                  std::vector<PhotoRecord>& out) {
  out.clear();
  found = 0;
  const char* sql = nullptr;
  switch (step) {
    case ShotStep::kThis:
      sql = "SELECT shot_no FROM shots WHERE shot_no = $1";
      break;
    case ShotStep::kBefore:
      sql =
          "SELECT b.shot_no FROM shots a JOIN shots b ON b.plan_no = a.plan_no"
          " WHERE a.shot_no = $1 AND (b.shooting_time < a.shooting_time OR"
          " (b.shooting_time = a.shooting_time AND b.shot_no < a.shot_no))"
          " ORDER BY b.shooting_time DESC, b.shot_no DESC LIMIT 1";
      break;
    case ShotStep::kAfter:
      sql =
          "SELECT b.shot_no FROM shots a JOIN shots b ON b.plan_no = a.plan_no"
          " WHERE a.shot_no = $1 AND (b.shooting_time > a.shooting_time OR"
          " (b.shooting_time = a.shooting_time AND b.shot_no > a.shot_no))"
          " ORDER BY b.shooting_time, b.shot_no LIMIT 1";
      break;
  }
  if (sql == nullptr) return Status::Error("unknown shot step");
  const Result<PgRows> pick = m_db.query(sql, PgParams().add(wide(shot_no)));
  if (!pick) return Status::Error("shot query: " + pick.message());
  if (pick->rows() == 0) return Status::Ok();
  const int64_t shot = pick->integer(0, 0);
  const std::string photos_sql = std::string("SELECT ") + kPhotoColumns +
                                 " FROM photos p WHERE p.shot_no = $1 ORDER BY p.camera";
  const Result<PgRows> r = m_db.query(photos_sql.c_str(), PgParams().add(shot));
  if (!r) return Status::Error("shot photographs: " + r.message());
  for (int i = 0; i < r->rows(); ++i) out.push_back(readPhoto(*r, i));
  found = static_cast<uint32_t>(shot);
  return Status::Ok();
}

Status PgPhotoCatalogue::makePlanList(uint32_t kind, size_t& count) {
  count = 0;
  PgTransaction tx(m_db, kWriterLock);
  if (!tx.began()) return tx.began();
  Status s = m_db.run("DELETE FROM plan_lists WHERE list_kind = $1", PgParams().add(wide(kind)));
  if (!s) return s;
  const Result<PgRows> filled = m_db.query(
      "INSERT INTO plan_lists (list_kind, no, robot_kind, name)"
      " SELECT $1, l.plan_no, l.robot_kind, l.name FROM plans l WHERE l.robot_kind = $1"
      " AND EXISTS (SELECT 1 FROM photos p WHERE p.robot_kind = l.robot_kind"
      " AND p.plan_no = l.plan_no)",
      PgParams().add(wide(kind)));
  if (!filled) return filled.status();
  s = tx.commit();
  if (s) count = static_cast<size_t>(filled->changed());
  return s;
}

Status PgPhotoCatalogue::planList(uint32_t kind, std::vector<PlanListEntry>& out) {
  out.clear();
  const Result<PgRows> r =
      m_db.query("SELECT no, robot_kind, name FROM plan_lists WHERE list_kind = $1 ORDER BY no",
                 PgParams().add(wide(kind)));
  if (!r) return Status::Error("plan list: " + r.message());
  for (int i = 0; i < r->rows(); ++i) {
    out.push_back(PlanListEntry{static_cast<uint32_t>(r->integer(i, 0)),
                                static_cast<uint32_t>(r->integer(i, 1)), r->text(i, 2)});
  }
  return Status::Ok();
}

Status PgPhotoCatalogue::queueStartImports(const std::vector<std::string>& texts) {
  PgTransaction tx(m_db, kWriterLock);
  if (!tx.began()) return tx.began();
  for (const std::string& text : texts) {
    const Status s = m_db.run(
        "INSERT INTO start_imports (no, text)"
        " SELECT COALESCE(MAX(no), 0) + 1, $1 FROM start_imports",
        PgParams().addBytes(text));
    if (!s) return s;
  }
  return tx.commit();
}

Status PgPhotoCatalogue::startImports(std::vector<StartImport>& out) {
  out.clear();
  const Result<PgRows> r = m_db.query("SELECT no, text FROM start_imports ORDER BY no");
  if (!r) return Status::Error("start imports: " + r.message());
  for (int i = 0; i < r->rows(); ++i) out.push_back(StartImport{r->integer(i, 0), r->bytes(i, 1)});
  return Status::Ok();
}

Status PgPhotoCatalogue::finishStartImport(int64_t no) {
  return m_db.run("DELETE FROM start_imports WHERE no = $1", PgParams().add(no));
}

Status PgPhotoCatalogue::countPhotos(size_t& count) {
  const Result<PgRows> r = m_db.query("SELECT COUNT(*) FROM photos");
  if (!r) return Status::Error("photo count: " + r.message());
  count = static_cast<size_t>(r->integer(0, 0));
  return Status::Ok();
}

Status PgPhotoCatalogue::listPhotos(size_t limit, std::vector<PhotoRecord>& out, bool& more) {
  out.clear();
  more = false;
  const std::string sql =
      std::string("SELECT ") + kPhotoColumns + " FROM photos p ORDER BY p.photo_no LIMIT $1";
  // One more than asked tells whether there are others.
  const Result<PgRows> r = m_db.query(sql.c_str(), PgParams().add(static_cast<int64_t>(limit) + 1));
  if (!r) return Status::Error("photographs: " + r.message());
  for (int i = 0; i < r->rows(); ++i) {
    if (out.size() == limit) {
      more = true;
      break;
    }
    out.push_back(readPhoto(*r, i));
  }
  return Status::Ok();
}

}  // namespace stores
}  // namespace fv
