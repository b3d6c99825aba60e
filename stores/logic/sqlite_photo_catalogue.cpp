/*
 * Stores photographs, their shooting plans and their shots in a SQLite file, and finds them again
 * by area, by shot or in number order. Writing goes a folder at a time: beginFolder opens a
 * transaction and removes the folder's old rows, add() puts in the new ones, and commit() drops
 * the shots left without photographs and makes it last. Triggers in the schema keep the area index
 * in step with the photographs and remove a compact form once its row changes. A coordinate query
 * takes candidates from the area index and checks them against exact values, or walks a time index
 * when the area is wide. initialise() has to succeed first, since it sets up the tables the other
 * calls name.
 */
#include "stores/logic/sqlite_photo_catalogue.h"

#include <algorithm>
#include <cstring>

namespace fv {
namespace stores {
namespace {

// Version 2 added the area index, version 3 the photographs' compact forms; an older
// file is brought up to date on open.
constexpr int kSchemaVersion = 3;
constexpr int kOldestReadableVersion = 1;
// Kept apart from kSchemaVersion: were the two one constant, raising the schema version would
// start the packing again on files that have their forms already.
constexpr int kFirstVersionWithPacks = 3;

// A coordinate query whose area and band hold fewer candidates than this sorts them by
// time; a wider one walks the plan's photographs in time order instead, where the 100
// come early because so many match.
constexpr int64_t kAreaCandidateLimit = 2000;
// The candidates read in the walk itself, their compact forms joined to it: all of a
// small area's. With more, the walk is made again without the forms, which tells how
// wide the area is; a wide one has then read these forms for nothing.
constexpr size_t kJoinedCandidates = 64;

// The statements can be run again on a file that has the tables, which is how an older file gains
// what it lacks. In photos, UNIQUE (shot_no, camera) lets a shot have one photograph per camera,
// yet photographs without a shot do not collide, because SQLite counts NULLs as different from one
// another. AUTOINCREMENT keeps the number of a deleted plan, shot or photograph from being given
// out again.
const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS plans (
  plan_no INTEGER PRIMARY KEY AUTOINCREMENT,
  robot_kind INTEGER NOT NULL,
  name TEXT NOT NULL,
  UNIQUE (robot_kind, name));
CREATE TABLE IF NOT EXISTS shots (
  shot_no INTEGER PRIMARY KEY AUTOINCREMENT,
  plan_no INTEGER NOT NULL REFERENCES plans (plan_no),
  robot_identifier TEXT NOT NULL,
  shooting_time TEXT NOT NULL,
  UNIQUE (plan_no, robot_identifier, shooting_time));
CREATE INDEX IF NOT EXISTS shots_by_time ON shots (plan_no, shooting_time, shot_no);
CREATE TABLE IF NOT EXISTS photos (
  photo_no INTEGER PRIMARY KEY AUTOINCREMENT,
  file_name TEXT NOT NULL,
  folder_path TEXT NOT NULL,
  image_width INTEGER NOT NULL,
  image_height INTEGER NOT NULL,
  robot_identifier TEXT NOT NULL,
  camera_no INTEGER NOT NULL,
  latitude REAL NOT NULL,
  longitude REAL NOT NULL,
  altitude REAL NOT NULL,
  direction REAL NOT NULL,
  pitch REAL NOT NULL,
  roll REAL NOT NULL,
  shooting_time TEXT NOT NULL,
  shooting_plan_name TEXT NOT NULL,
  robot_kind INTEGER NOT NULL,
  plan_no INTEGER NOT NULL REFERENCES plans (plan_no),
  shot_no INTEGER REFERENCES shots (shot_no),
  camera TEXT CHECK (camera IS NULL OR camera IN ('A', 'B', 'C', 'D')),
  UNIQUE (folder_path, file_name),
  UNIQUE (shot_no, camera));
-- The time order of a plan, with the position and altitude beside it, so the walk
-- through a wide area reads the index alone until it has its 100 photographs.
DROP INDEX IF EXISTS photos_by_area;
CREATE INDEX IF NOT EXISTS photos_by_time
  ON photos (robot_kind, plan_no, shooting_time, photo_no, latitude, longitude, altitude);
-- The area index: plan, latitude, longitude and altitude of every photograph. Its
-- coordinates are 32-bit, rounded outwards, so it gives a superset that the query
-- checks again against the table's own values. A plan is a quarter either side of its
-- number: a dimension of width 0 would make every box's volume 0 and leave the tree's
-- splitting blind.
CREATE VIRTUAL TABLE IF NOT EXISTS photo_area USING rtree (
  photo_no, plan_min, plan_max, latitude_min, latitude_max, longitude_min, longitude_max,
  altitude_min, altitude_max);
CREATE TRIGGER IF NOT EXISTS photo_area_insert AFTER INSERT ON photos BEGIN
  INSERT INTO photo_area VALUES (new.photo_no, new.plan_no - 0.25, new.plan_no + 0.25, new.latitude,
    new.latitude, new.longitude, new.longitude, new.altitude, new.altitude);
END;
CREATE TRIGGER IF NOT EXISTS photo_area_delete AFTER DELETE ON photos BEGIN
  DELETE FROM photo_area WHERE photo_no = old.photo_no;
END;
CREATE TRIGGER IF NOT EXISTS photo_area_update AFTER UPDATE ON photos BEGIN
  DELETE FROM photo_area WHERE photo_no = old.photo_no;
  INSERT INTO photo_area VALUES (new.photo_no, new.plan_no - 0.25, new.plan_no + 0.25, new.latitude,
    new.latitude, new.longitude, new.longitude, new.altitude, new.altitude);
END;
-- A file written before the area index existed gets it built here; the triggers keep
-- it whole from then on, so an empty index beside photographs means exactly that.
INSERT INTO photo_area
  SELECT photo_no, plan_no - 0.25, plan_no + 0.25, latitude, latitude, longitude, longitude, altitude,
    altitude FROM photos WHERE NOT EXISTS (SELECT 1 FROM photo_area);
-- The compact form of each photograph's row (packPhoto below), which the coordinate
-- query reads in one column where the row takes nineteen. The store writes it beside
-- the row; a row changed or removed by any means loses it, and is then read from its
-- columns, so the form never says other than the row. A file of an older version gets
-- the forms of all its photographs on open.
CREATE TABLE IF NOT EXISTS photo_packs (
  photo_no INTEGER PRIMARY KEY,
  pack BLOB NOT NULL);
CREATE TRIGGER IF NOT EXISTS photo_pack_delete AFTER DELETE ON photos BEGIN
  DELETE FROM photo_packs WHERE photo_no = old.photo_no;
END;
CREATE TRIGGER IF NOT EXISTS photo_pack_update AFTER UPDATE ON photos BEGIN
  DELETE FROM photo_packs WHERE photo_no = old.photo_no;
END;
-- The register texts of the first start still to be registered, in order: a start
-- that was stopped half-way goes on with them at the next.
CREATE TABLE IF NOT EXISTS start_imports (
  no INTEGER PRIMARY KEY,
  text TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS plan_lists (
  list_kind INTEGER NOT NULL,
  no INTEGER NOT NULL,
  robot_kind INTEGER NOT NULL,
  name TEXT NOT NULL,
  PRIMARY KEY (list_kind, no));
)sql";

// The order is a contract with readPhoto, which reads by position; a column added in the middle
// shifts all the indexes after it. The query that uses the list has to name the table p. The two
// IFNULLs turn a photograph without a shot into shot 0 and an empty camera, the same values the
// compact form holds.
const char* const kPhotoColumns =
    "p.photo_no, p.file_name, p.folder_path, p.image_width, p.image_height, p.robot_identifier, "
    "p.camera_no, p.latitude, p.longitude, p.altitude, p.direction, p.pitch, p.roll, "
    "p.shooting_time, p.shooting_plan_name, p.robot_kind, IFNULL(p.shot_no, 0), "
    "IFNULL(p.camera, ''), p.plan_no";

// Needs a statement standing on a row whose first nineteen columns are kPhotoColumns. The plan's
// number is the last of them, index 18, although the record's other plan fields come earlier.
PhotoRecord readPhoto(const Statement& s) {
  PhotoRecord p;
  p.photo_no = static_cast<uint32_t>(s.columnInt(0));
  p.file_name = s.columnText(1);
  p.folder_path = s.columnText(2);
  p.image_width = static_cast<uint32_t>(s.columnInt(3));
  p.image_height = static_cast<uint32_t>(s.columnInt(4));
  p.robot_identifier = s.columnText(5);
  p.camera_no = static_cast<uint32_t>(s.columnInt(6));
  p.latitude = s.columnDouble(7);
  p.longitude = s.columnDouble(8);
  p.altitude = s.columnDouble(9);
  p.direction = s.columnDouble(10);
  p.pitch = s.columnDouble(11);
  p.roll = s.columnDouble(12);
  p.shooting_time = s.columnText(13);
  p.shooting_plan_name = s.columnText(14);
  p.robot_kind = static_cast<uint32_t>(s.columnInt(15));
  p.shot_no = static_cast<uint32_t>(s.columnInt(16));
  p.camera = s.columnText(17);
  p.plan_no = static_cast<uint32_t>(s.columnInt(18));
  return p;
}

// The compact form of a photograph's row, little-endian whatever the host (the file
// may move):
//   1 byte   kPackForm
//   6 x u32  image_width, image_height, camera_no, robot_kind, plan_no, shot_no
//   6 x f64  latitude, longitude, altitude, direction, pitch, roll
//   6 texts  file_name, folder_path, robot_identifier, shooting_time,
//            shooting_plan_name, camera: each a u32 length, then its bytes
// It gives back exactly what readPhoto gives from the row.
constexpr unsigned char kPackForm = 1;

// The lowest byte goes first and the cast keeps just the low eight bits of each shift, so
// 0x01020304 becomes 04 03 02 01 on a host of either byte order.
void putU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

void putF64(std::string& out, double v) {
  // The file keeps -0.0 as 0, so the row gives +0.0 back; so does the form.
  if (v == 0) v = 0;
  // The bits go through an integer because shifting an integer gives the same byte order on any
  // host, where copying the double's own bytes would not. memcpy is the defined way to read a
  // double as an integer; a pointer cast would break the aliasing rules.
  uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(bits >> (8 * i)));
}

// The length stands in front, so no terminator is needed, and a text holding a zero byte comes
// back whole. An empty text takes four bytes. The size has to fit in 32 bits.
void putText(std::string& out, const std::string& v) {
  putU32(out, static_cast<uint32_t>(v.size()));
  out.append(v);
}

// REQUIRES: p as the row holds it: its numbers filled, camera empty without a shot.
void packPhoto(const PhotoRecord& p, std::string& out) {
  // The buffer is started afresh, so one string can serve many photographs in turn. With six empty
  // texts the form is 1 + 24 + 48 + 24 = 97 bytes long, and each text adds its own length to that.
  out.clear();
  out.push_back(static_cast<char>(kPackForm));
  // unpackPhoto reads the fields in exactly this order and nothing in the bytes names them. A
  // change of order, type or number of fields therefore needs a new kPackForm, or forms already in
  // a file would be read as the wrong fields. photo_no is left out because it is the key of
  // photo_packs.
  for (uint32_t v :
       {p.image_width, p.image_height, p.camera_no, p.robot_kind, p.plan_no, p.shot_no}) {
    putU32(out, v);
  }
  for (double v : {p.latitude, p.longitude, p.altitude, p.direction, p.pitch, p.roll}) {
    putF64(out, v);
  }
  for (const std::string* v : {&p.file_name, &p.folder_path, &p.robot_identifier, &p.shooting_time,
                               &p.shooting_plan_name, &p.camera}) {
    putText(out, *v);
  }
}

// A cursor over bytes it does not own, so the view given has to outlive it. Each read checks what
// is left before it takes anything and returns false when that is too little. After a false the
// reading should stop: text() may have gone past a length already.
class PackReader {
 public:
  explicit PackReader(std::string_view pack)
      : m_at(reinterpret_cast<const unsigned char*>(pack.data())), m_end(m_at + pack.size()) {}

  bool u8(unsigned char& v) {
    if (m_at == m_end) return false;
    v = *m_at++;
    return true;
  }
  bool u32(uint32_t& v) {
    // The bytes left are compared, rather than m_at + 4 with m_end, because forming a pointer
    // beyond the end of the buffer is itself undefined.
    if (m_end - m_at < 4) return false;
    // Each byte is widened before the shift: as a plain int, a top byte of 128 or more shifted by
    // 24 would run into the sign bit.
    v = static_cast<uint32_t>(m_at[0]) | static_cast<uint32_t>(m_at[1]) << 8 |
        static_cast<uint32_t>(m_at[2]) << 16 | static_cast<uint32_t>(m_at[3]) << 24;
    m_at += 4;
    return true;
  }
  bool f64(double& v) {
    if (m_end - m_at < 8) return false;
    uint64_t bits = 0;
    // The cast to 64 bits has to come before the shift, as shifts of 32 and more are undefined on
    // a 32-bit int.
    for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(m_at[i]) << (8 * i);
    m_at += 8;
    std::memcpy(&v, &bits, sizeof v);
    return true;
  }
  // Assigns into `v`, so a record used again keeps its texts' room.
  bool text(std::string& v) {
    uint32_t n = 0;
    // The length comes from the file, so it is held against the bytes left before the text is
    // touched: a length of 10 with 6 bytes left gives false and leaves v as it was.
    if (!u32(n) || static_cast<size_t>(m_end - m_at) < n) return false;
    v.assign(reinterpret_cast<const char*>(m_at), n);
    m_at += n;
    return true;
  }
  // Lets unpackPhoto refuse a form with bytes left over, which would mean that it was not laid out
  // as expected.
  bool atEnd() const { return m_at == m_end; }

 private:
  const unsigned char* m_at;
  const unsigned char* m_end;
};

// False for a form this build does not know or one cut short; the row is read then.
bool unpackPhoto(std::string_view pack, PhotoRecord& p) {
  // The && chain runs left to right and stops at the first failure, which is what keeps the reads
  // in packPhoto's order. An empty view fails at the form byte. On false, p may hold some new
  // fields beside old ones, so the caller must not use it as it stands; on true, photo_no is still
  // the caller's to fill.
  PackReader r(pack);
  unsigned char form = 0;
  return r.u8(form) && form == kPackForm && r.u32(p.image_width) && r.u32(p.image_height) &&
         r.u32(p.camera_no) && r.u32(p.robot_kind) && r.u32(p.plan_no) && r.u32(p.shot_no) &&
         r.f64(p.latitude) && r.f64(p.longitude) && r.f64(p.altitude) && r.f64(p.direction) &&
         r.f64(p.pitch) && r.f64(p.roll) && r.text(p.file_name) && r.text(p.folder_path) &&
         r.text(p.robot_identifier) && r.text(p.shooting_time) && r.text(p.shooting_plan_name) &&
         r.text(p.camera) && r.atEnd();
}

// The forms of the photographs that have none, for a file written before they existed.
Status packUnpackedPhotos(Database& db) {
  // The query reads photo_packs while the loop adds to it. That does not disturb the walk, because
  // a form is added just for the photograph already read, and the test of a later one looks at its
  // own number. Photographs that have a form are passed over, so running this twice adds nothing.
  Statement rows(db, (std::string("SELECT ") + kPhotoColumns +
                      " FROM photos p WHERE NOT EXISTS (SELECT 1 FROM photo_packs k"
                      " WHERE k.photo_no = p.photo_no)")
                         .c_str());
  Statement add(db, "INSERT INTO photo_packs (photo_no, pack) VALUES (?1, ?2)");
  if (!rows.valid()) return Status::Error(rows.prepareError());
  if (!add.valid()) return Status::Error(add.prepareError());
  std::string pack;
  Statement::Step step;
  while ((step = rows.step()) == Statement::Step::kRow) {
    const PhotoRecord p = readPhoto(rows);
    packPhoto(p, pack);
    const Status s = add.bind(1, static_cast<int64_t>(p.photo_no)).bindBlob(2, pack).run();
    if (!s) return s;
  }
  // The loop ends alike on the last row and on an error, and only the step's value tells them
  // apart. Without this test a broken read would pass for a finished one.
  if (step == Statement::Step::kError) return stepError(db, "photographs' compact forms");
  return Status::Ok();
}

// The writes of one folder's replacement, each phase a call, inside the caller's
// transaction.
class FolderWriter {
 public:
  // All nine statements are prepared here once and bound again for each photograph. A constructor
  // has no Status to return, so a failed preparation shows only in prepared(), which has to be
  // asked before the first write.
  explicit FolderWriter(Database& db)
      : m_db(db),
        m_remove(db, "DELETE FROM photos WHERE folder_path = ?1"),
        m_addPlan(db, "INSERT INTO plans (robot_kind, name) VALUES (?1, ?2)"),
        m_findPlan(db, "SELECT plan_no FROM plans WHERE robot_kind = ?1 AND name = ?2"),
        m_addShot(db,
                  "INSERT INTO shots (plan_no, robot_identifier, shooting_time) "
                  "VALUES (?1, ?2, ?3)"),
        m_findShot(db,
                   "SELECT shot_no FROM shots WHERE plan_no = ?1 AND robot_identifier = ?2 "
                   "AND shooting_time = ?3"),
        m_addPhoto(db,
                   "INSERT INTO photos (file_name, folder_path, image_width, image_height, "
                   "robot_identifier, camera_no, latitude, longitude, altitude, direction, "
                   "pitch, roll, shooting_time, shooting_plan_name, robot_kind, plan_no, "
                   "shot_no, camera) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
                   "?12, ?13, ?14, ?15, ?16, ?17, ?18)"),
        m_addPack(db, "INSERT INTO photo_packs (photo_no, pack) VALUES (?1, ?2)"),
        m_folderShots(db,
                      "SELECT DISTINCT shot_no FROM photos WHERE folder_path = ?1"
                      " AND shot_no IS NOT NULL"),
        m_dropShot(db,
                   "DELETE FROM shots WHERE shot_no = ?1"
                   " AND NOT EXISTS (SELECT 1 FROM photos WHERE shot_no = ?1)") {}

  Status prepared() const {
    for (const Statement* st : {&m_remove, &m_addPlan, &m_findPlan, &m_addShot, &m_findShot,
                                &m_addPhoto, &m_addPack, &m_folderShots, &m_dropShot}) {
      if (!st->valid()) return Status::Error(st->prepareError());
    }
    return Status::Ok();
  }

  // Only the shots of the folder's photographs can lose all theirs: they are noted here
  // and looked at again at the end, so the cost is the folder's, not the catalogue's.
  Status removeFolder(const std::string& folder) {
    // The old shots have to be read before the delete, because the folder's photographs are the
    // only link from the folder to them.
    m_folderShots.bind(1, folder);
    Statement::Step step;
    while ((step = m_folderShots.step()) == Statement::Step::kRow) {
      m_oldShots.push_back(m_folderShots.columnInt(0));
    }
    // Ends the read on photos before the next statement deletes from that table.
    m_folderShots.reset();
    if (step == Statement::Step::kError) return stepError(m_db, "folder shots");
    // The delete triggers take the photographs' area entries and compact forms away with them, so
    // neither is deleted here.
    return m_remove.bind(1, folder).run();
  }

  // The order follows the references: the plan's number is part of the shot's key, and both
  // numbers go into the photograph's row. An empty camera means no shot, and shot_no then stays 0,
  // which insertPhoto stores as NULL. The first failure skips the remaining steps.
  Status addPhoto(const PhotoRecord& p) {
    int64_t plan_no = 0;
    Status s = planNumber(p, plan_no);
    int64_t shot_no = 0;
    if (s && !p.camera.empty()) s = shotNumber(p, plan_no, shot_no);
    if (s) s = insertPhoto(p, plan_no, shot_no);
    return s;
  }

  // Shots whose photographs all went with the folder.
  Status dropUnusedShots() {
    // Has to run after the folder's last photograph is added. If shot 7 was in the old folder and
    // a new photograph has the same plan, robot and time, shotNumber finds 7 again, the row refers
    // to it and the NOT EXISTS in the delete spares it. Run earlier, it would drop 7 and the shot
    // would come back under a new number.
    for (int64_t shot : m_oldShots) {
      const Status s = m_dropShot.bind(1, shot).run();
      if (!s) return s;
    }
    return Status::Ok();
  }

 private:
  // Look up first, insert only what is new: an ignored insert would still use up an
  // AUTOINCREMENT number.
  Status planNumber(const PhotoRecord& p, int64_t& plan_no) {
    m_findPlan.bind(1, static_cast<int64_t>(p.robot_kind)).bind(2, p.shooting_plan_name);
    const Statement::Step found = m_findPlan.step();
    if (found == Statement::Step::kError) return stepError(m_db, "plan number");
    // 0 can stand for "not found" because AUTOINCREMENT numbers begin at 1. The column is read
    // before the reset, which ends the row.
    plan_no = found == Statement::Step::kRow ? m_findPlan.columnInt(0) : 0;
    m_findPlan.reset();
    if (plan_no != 0) return Status::Ok();
    const Status s =
        m_addPlan.bind(1, static_cast<int64_t>(p.robot_kind)).bind(2, p.shooting_plan_name).run();
    if (s) plan_no = m_db.lastInsertRowId();
    return s;
  }

  // A crawler shot keeps its number when its folder is registered again.
  Status shotNumber(const PhotoRecord& p, int64_t plan_no, int64_t& shot_no) {
    // The three values are the table's UNIQUE key, so at most one shot matches, and photographs
    // from the cameras of one shot meet in the same number.
    m_findShot.bind(1, plan_no).bind(2, p.robot_identifier).bind(3, p.shooting_time);
    const Statement::Step found = m_findShot.step();
    if (found == Statement::Step::kError) return stepError(m_db, "shot number");
    shot_no = found == Statement::Step::kRow ? m_findShot.columnInt(0) : 0;
    m_findShot.reset();
    if (shot_no != 0) return Status::Ok();
    const Status s =
        m_addShot.bind(1, plan_no).bind(2, p.robot_identifier).bind(3, p.shooting_time).run();
    if (s) shot_no = m_db.lastInsertRowId();
    return s;
  }

  // The parameter numbers follow the column list of m_addPhoto, not the order of the record's
  // fields. The plan and shot come as arguments because the numbers in p are the caller's and are
  // not used.
  Status insertPhoto(const PhotoRecord& p, int64_t plan_no, int64_t shot_no) {
    m_addPhoto.bind(1, p.file_name)
        .bind(2, p.folder_path)
        .bind(3, static_cast<int64_t>(p.image_width))
        .bind(4, static_cast<int64_t>(p.image_height))
        .bind(5, p.robot_identifier)
        .bind(6, static_cast<int64_t>(p.camera_no))
        .bind(7, p.latitude)
        .bind(8, p.longitude)
        .bind(9, p.altitude)
        .bind(10, p.direction)
        .bind(11, p.pitch)
        .bind(12, p.roll)
        .bind(13, p.shooting_time)
        .bind(14, p.shooting_plan_name)
        .bind(15, static_cast<int64_t>(p.robot_kind))
        .bind(16, plan_no);
    // Both branches bind 17 and 18: the statement is used again and SQLite keeps bindings over a
    // reset, so the previous photograph's shot must be overwritten. An empty camera has to go in
    // as NULL, since the table's CHECK accepts only NULL or the four letters.
    if (shot_no != 0) {
      m_addPhoto.bind(17, shot_no).bind(18, p.camera);
    } else {
      m_addPhoto.bindNull(17).bindNull(18);
    }
    Status s = m_addPhoto.run();
    if (s) {
      // The photograph as its row now holds it.
      m_stored = p;
      // Taken before another insert can change it. The insert trigger on photos writes to the area
      // index, but SQLite puts the last row number back when a trigger ends, so this is the
      // photograph's own.
      m_stored.photo_no = static_cast<uint32_t>(m_db.lastInsertRowId());
      m_stored.plan_no = static_cast<uint32_t>(plan_no);
      m_stored.shot_no = static_cast<uint32_t>(shot_no);
      if (shot_no == 0) m_stored.camera.clear();
      packPhoto(m_stored, m_pack);
      // The form goes in after the row and within the same transaction, so the two are kept or
      // rolled back together.
      s = m_addPack.bind(1, static_cast<int64_t>(m_stored.photo_no)).bindBlob(2, m_pack).run();
    }
    if (!s) {
      // The database's message alone would not say which of a folder's photographs was refused,
      // for instance for a file name given twice.
      return Status::Error("photograph " + p.folder_path + "/" + p.file_name + ": " + s.message);
    }
    return s;
  }

  Database& m_db;
  Statement m_remove;
  Statement m_addPlan;
  Statement m_findPlan;
  Statement m_addShot;
  Statement m_findShot;
  Statement m_addPhoto;
  Statement m_addPack;
  Statement m_folderShots;
  Statement m_dropShot;
  // Filled by removeFolder and read by dropUnusedShots. A number in it may be in use again by
  // then.
  std::vector<int64_t> m_oldShots;
  // This record and the buffer below are members so that their memory serves one photograph after
  // another.
  PhotoRecord m_stored;
  std::string m_pack;
};

}  // namespace

Status SqlitePhotoCatalogue::initialise() {
  return initialiseSchema(
      m_db, kSchemaVersion, kSchema, kOldestReadableVersion, [this](int64_t found) {
        // A file found at version 1 or 2 gets its forms here; one at version 3 has them, and a
        // found version of 0 is left alone. packUnpackedPhotos uses photo_packs, which an older
        // file gets from kSchema, so it depends on that script having run.
        return found != 0 && found < kFirstVersionWithPacks ? packUnpackedPhotos(m_db)
                                                            : Status::Ok();
      });
}

namespace {

// One folder's replacement inside its own transaction, which commit() ends; dropped
// before it, the transaction rolls back.
class SqliteFolderReplacement : public FolderReplacement {
 public:
  SqliteFolderReplacement(Database& db, std::unique_ptr<Transaction> tx)
      : m_tx(std::move(tx)), m_writer(db) {}

  // Comes once, before any add(). The statements are checked first, so a failed preparation is
  // reported before a row is deleted.
  Status start(const std::string& folder) {
    Status s = m_writer.prepared();
    if (s) s = m_writer.removeFolder(folder);
    if (!s) m_failed = true;
    return s;
  }

  Status add(const std::vector<PhotoRecord>& photos) override {
    // A replacement that failed takes nothing more, so a folder with some photographs missing
    // cannot reach commit(). Its transaction stays open until the object is dropped.
    if (m_failed) return Status::Error("the folder's replacement failed earlier");
    for (const PhotoRecord& p : photos) {
      const Status s = m_writer.addPhoto(p);
      if (!s) {
        // The photographs added before this one are still in the open transaction; they go when it
        // rolls back, not here.
        m_failed = true;
        return s;
      }
    }
    return Status::Ok();
  }

  Status commit() override {
    if (m_failed) return Status::Error("the folder's replacement failed earlier");
    // Set ahead of the work, so a failure in dropUnusedShots or in the commit itself also bars a
    // second try and any later add().
    m_failed = true;  // once only
    const Status s = m_writer.dropUnusedShots();
    if (!s) return s;
    return m_tx->commit();
  }

 private:
  // Declared before m_writer and so destroyed after it: the writer's statements are gone by the
  // time the transaction rolls back.
  std::unique_ptr<Transaction> m_tx;
  FolderWriter m_writer;
  // True after a failure and after commit() was called as well: it means that no more calls are
  // taken.
  bool m_failed = false;
};

}  // namespace

Status SqlitePhotoCatalogue::beginFolder(const std::string& folder,
                                         std::unique_ptr<FolderReplacement>& out) {
  // A replacement still held in out is dropped first, so its transaction ends before the new one
  // begins; a SQLite connection has one transaction at a time.
  out.reset();
  auto tx = std::make_unique<Transaction>(m_db);
  if (!tx->began()) return tx->began();
  auto replacement = std::make_unique<SqliteFolderReplacement>(m_db, std::move(tx));
  const Status s = replacement->start(folder);
  // When start() fails, out stays empty and the local replacement is dropped on return, so the
  // rollback brings back any rows removed.
  if (s) out = std::move(replacement);
  return s;
}

Status SqlitePhotoCatalogue::prepareCoordinateQuery() {
  // Once m_selectJoined is valid the preparing is skipped and a call comes down to the checks at
  // the end.
  if (!m_selectJoined.valid()) {
    // The index tests each entry's bounds in the order written here, and nearly every
    // entry near the area is of the plan, so the plan comes last (tested first, it made
    // the walk a fifth longer). ?1 plan, ?2 to ?7 the bounds.
    const std::string inArea =
        " WHERE a.latitude_max >= ?2 AND a.latitude_min <= ?3 AND a.longitude_max >= ?4"
        " AND a.longitude_min <= ?5 AND a.altitude_max >= ?6 AND a.altitude_min <= ?7"
        " AND a.plan_min <= ?1 AND a.plan_max >= ?1";
    // The walk with each candidate's compact form beside it (NULL when it has none).
    m_selectJoined = Statement(m_db, ("SELECT a.photo_no, k.pack FROM photo_area a"
                                      " LEFT JOIN photo_packs k ON k.photo_no = a.photo_no" +
                                      inArea)
                                         .c_str());
    // The walk alone, its candidates only; ?8 a limit.
    m_selectByArea =
        Statement(m_db, ("SELECT a.photo_no FROM photo_area a" + inArea + " LIMIT ?8").c_str());
    m_selectPack = Statement(m_db, "SELECT pack FROM photo_packs WHERE photo_no = ?1");
    m_selectPhoto = Statement(
        m_db,
        (std::string("SELECT ") + kPhotoColumns + " FROM photos p WHERE p.photo_no = ?1").c_str());
    // The inner query finds the photographs' numbers from photos_by_time, which holds all the
    // columns it tests and sorts by, and stops at the limit; only those few are then read in full.
    // The outer ORDER BY is needed because IN promises no order. INDEXED BY makes the preparation
    // fail, rather than turn slow, if the index cannot be used.
    m_selectByTime = Statement(
        m_db, (std::string("SELECT ") + kPhotoColumns +
               " FROM photos p WHERE p.photo_no IN (SELECT p.photo_no FROM photos p"
               " INDEXED BY photos_by_time WHERE p.robot_kind = ?1 AND p.plan_no = ?2 AND"
               " p.latitude BETWEEN ?3 AND ?4 AND p.longitude BETWEEN ?5 AND ?6 AND"
               " p.altitude BETWEEN ?7 AND ?8 ORDER BY p.shooting_time, p.photo_no LIMIT ?9)"
               " ORDER BY p.shooting_time, p.photo_no")
                  .c_str());
  }
  for (const Statement* st :
       {&m_selectJoined, &m_selectByArea, &m_selectPack, &m_selectPhoto, &m_selectByTime}) {
    if (!st->valid()) return Status::Error(st->prepareError());
  }
  return Status::Ok();
}

// The path depends on the number of candidates in the box. With 10, the first walk gives them all.
// With 500, it gives 64, the second walk lists all 500 and the other 436 are read by key. With
// 3000, the second walk stops at 2000 and findAlongTime makes the whole answer.
Status SqlitePhotoCatalogue::findByCoordinates(const CoordinateQuery& q,
                                               std::vector<PhotoRecord>& out) {
  // `out` is cleared on each way out, or filled from its start: the records it holds
  // already are written over, so a caller that asks again reuses their texts' room.
  const double lat_min = std::min(q.corner1_latitude, q.corner2_latitude);
  const double lat_max = std::max(q.corner1_latitude, q.corner2_latitude);
  const double lon_min = std::min(q.corner1_longitude, q.corner2_longitude);
  const double lon_max = std::max(q.corner1_longitude, q.corner2_longitude);
  const Status prepared = prepareCoordinateQuery();
  if (!prepared) {
    out.clear();
    return prepared;
  }
  // The index's coordinates are rounded outwards: each candidate is checked against
  // the photograph's own values, as the time walk's SQL checks them.
  const auto inQuery = [&](const PhotoRecord& p) {
    // The area index does not hold robot_kind, so on this path the kind is tested here and nowhere
    // else.
    return p.robot_kind == q.robot_kind && p.plan_no == q.plan_no && p.latitude >= lat_min &&
           p.latitude <= lat_max && p.longitude >= lon_min && p.longitude <= lon_max &&
           p.altitude >= q.altitude_min && p.altitude <= q.altitude_max;
  };
  const auto failed = [&](const Status& s) {
    out.clear();
    return s;
  };

  // The first candidates come with their compact forms in the one walk. That walk is
  // left open until the answer is made: everything read meanwhile sees its snapshot,
  // under one taking of the locks.
  struct Rewind {
    // A destructor does the reset because the function returns from many places. A walk left open
    // would make the binds of the next query fail, as SQLite does not rebind a statement in
    // mid-run.
    Statement& s;
    ~Rewind() { s.reset(); }
  } rewind{m_selectJoined};
  m_selectJoined.bind(1, static_cast<int64_t>(q.plan_no))
      .bind(2, lat_min)
      .bind(3, lat_max)
      .bind(4, lon_min)
      .bind(5, lon_max)
      .bind(6, q.altitude_min)
      .bind(7, q.altitude_max);
  m_read.clear();
  // The records before this index are accepted ones; the one at it is scratch room for the next
  // candidate, and any after it are left from the caller's earlier answer.
  size_t kept = 0;
  Statement::Step step = Statement::Step::kDone;
  // The size is tested first, so after 64 candidates no further step is taken and the walk stays
  // open on its last row.
  while (m_read.size() < kJoinedCandidates &&
         (step = m_selectJoined.step()) == Statement::Step::kRow) {
    const int64_t no = m_selectJoined.columnInt(0);
    m_read.push_back(no);
    if (kept == out.size()) out.emplace_back();
    PhotoRecord& p = out[kept];
    // A missing, unknown or cut form gives false and may leave p half written; readRow then
    // replaces the whole record.
    bool found = unpackPhoto(m_selectJoined.columnBlob(1), p);
    if (found) {
      p.photo_no = static_cast<uint32_t>(no);
    } else {
      const Status s = readRow(no, p, found);
      if (!s) return failed(s);
    }
    // A rejected candidate leaves kept as it is, and the next one is written over it.
    if (found && inQuery(p)) ++kept;
  }
  if (step == Statement::Step::kError) return failed(stepError(m_db, "coordinate query"));

  if (m_read.size() == kJoinedCandidates) {
    // More may follow: the walk alone says how many. One that gives kAreaCandidateLimit
    // of them is wide, and is walked along the time order instead, where the first 100
    // come early because so many match.
    m_candidates.clear();
    m_selectByArea.bind(1, static_cast<int64_t>(q.plan_no))
        .bind(2, lat_min)
        .bind(3, lat_max)
        .bind(4, lon_min)
        .bind(5, lon_max)
        .bind(6, q.altitude_min)
        .bind(7, q.altitude_max)
        .bind(8, kAreaCandidateLimit);
    while ((step = m_selectByArea.step()) == Statement::Step::kRow) {
      m_candidates.push_back(m_selectByArea.columnInt(0));
    }
    m_selectByArea.reset();
    if (step == Statement::Step::kError) return failed(stepError(m_db, "coordinate query"));
    // The walk's LIMIT is the same constant, so the size reaches it but does not pass it: 1999
    // candidates are read one by one below, 2000 go to the time walk, which starts the answer
    // anew.
    if (static_cast<int64_t>(m_candidates.size()) >= kAreaCandidateLimit) {
      return findAlongTime(q, lat_min, lat_max, lon_min, lon_max, out);
    }
    // Sorted for the binary search below. The second walk gives the first 64 again, and they are
    // told by number, so nothing rests on the two walks keeping the same order.
    std::sort(m_read.begin(), m_read.end());
    for (int64_t no : m_candidates) {
      if (std::binary_search(m_read.begin(), m_read.end(), no)) continue;
      if (kept == out.size()) out.emplace_back();
      PhotoRecord& p = out[kept];
      bool found = false;
      const Status s = readByKey(no, p, found);
      if (!s) return failed(s);
      if (found && inQuery(p)) ++kept;
    }
  }
  // Cuts off the scratch record and whatever an earlier, longer answer left behind.
  out.resize(kept);
  // The same order as the time walk's SQL: the times are compared byte by byte, as SQLite does by
  // default, and photo_no settles equal times. Both paths thus order their answers alike.
  std::sort(out.begin(), out.end(), [](const PhotoRecord& a, const PhotoRecord& b) {
    const int order = a.shooting_time.compare(b.shooting_time);
    return order != 0 ? order < 0 : a.photo_no < b.photo_no;
  });
  // The cut comes after the sort, so the earliest photographs stay, whatever order the index gave
  // them in.
  if (out.size() > kMaxCoordinateRecords) out.resize(kMaxCoordinateRecords);
  return Status::Ok();
}

// The exact bounds are tested in the SQL itself, so the rows need no further check. The parameters
// are numbered differently from the area walk's: here ?1 is the robot kind and ?2 the plan.
Status SqlitePhotoCatalogue::findAlongTime(const CoordinateQuery& q, double lat_min, double lat_max,
                                           double lon_min, double lon_max,
                                           std::vector<PhotoRecord>& out) {
  out.clear();
  m_selectByTime.bind(1, static_cast<int64_t>(q.robot_kind))
      .bind(2, static_cast<int64_t>(q.plan_no))
      .bind(3, lat_min)
      .bind(4, lat_max)
      .bind(5, lon_min)
      .bind(6, lon_max)
      .bind(7, q.altitude_min)
      .bind(8, q.altitude_max)
      .bind(9, static_cast<int64_t>(kMaxCoordinateRecords));
  Statement::Step step;
  while ((step = m_selectByTime.step()) == Statement::Step::kRow) {
    out.push_back(readPhoto(m_selectByTime));
  }
  m_selectByTime.reset();
  if (step == Statement::Step::kError) {
    // A read that broke off gives no part of an answer.
    out.clear();
    return stepError(m_db, "coordinate query");
  }
  return Status::Ok();
}

Status SqlitePhotoCatalogue::readByKey(int64_t no, PhotoRecord& p, bool& found) {
  m_selectPack.bind(1, no);
  const Statement::Step step = m_selectPack.step();
  // The form has to be unpacked before the reset: SQLite's blob memory lasts only until the
  // statement is stepped or reset, and unpackPhoto copies the texts out of it.
  found = step == Statement::Step::kRow && unpackPhoto(m_selectPack.columnBlob(0), p);
  m_selectPack.reset();
  if (step == Statement::Step::kError) return stepError(m_db, "coordinate query");
  if (found) {
    p.photo_no = static_cast<uint32_t>(no);
    return Status::Ok();
  }
  return readRow(no, p, found);
}

// A number without a row is no error: the Status is Ok and found is false, and the caller passes
// the candidate over.
Status SqlitePhotoCatalogue::readRow(int64_t no, PhotoRecord& p, bool& found) {
  m_selectPhoto.bind(1, no);
  const Statement::Step step = m_selectPhoto.step();
  found = step == Statement::Step::kRow;
  if (found) p = readPhoto(m_selectPhoto);
  m_selectPhoto.reset();
  if (step == Statement::Step::kError) return stepError(m_db, "coordinate query");
  return Status::Ok();
}

// First picks the shot, then reads its photographs. A shot number that does not exist, or one with
// no neighbour on the side asked for, gives Ok with found 0 and out empty.
Status SqlitePhotoCatalogue::findShot(uint32_t shot_no, ShotStep step, uint32_t& found,
                                      std::vector<PhotoRecord>& out) {
  out.clear();
  found = 0;
  const char* sql = nullptr;
  switch (step) {
    case ShotStep::kThis:
      sql = "SELECT shot_no FROM shots WHERE shot_no = ?1";
      break;
    case ShotStep::kBefore:
      // Shots of one plan are ordered by time and then by number, so shots at the same time are
      // still gone through one by one. With shot 6 at 09:00 and shots 4 and 9 at 10:00, the one
      // before 9 is 4 and the one before 4 is 6.
      sql =
          "SELECT b.shot_no FROM shots a JOIN shots b ON b.plan_no = a.plan_no"
          " WHERE a.shot_no = ?1 AND (b.shooting_time < a.shooting_time OR"
          " (b.shooting_time = a.shooting_time AND b.shot_no < a.shot_no))"
          " ORDER BY b.shooting_time DESC, b.shot_no DESC LIMIT 1";
      break;
    case ShotStep::kAfter:
      // The mirror of the query above, with both comparisons and both sort directions turned, so a
      // step forward undoes a step back: after 6 comes 4, and after 4 comes 9.
      sql =
          "SELECT b.shot_no FROM shots a JOIN shots b ON b.plan_no = a.plan_no"
          " WHERE a.shot_no = ?1 AND (b.shooting_time > a.shooting_time OR"
          " (b.shooting_time = a.shooting_time AND b.shot_no > a.shot_no))"
          " ORDER BY b.shooting_time, b.shot_no LIMIT 1";
      break;
  }
  // Reached by a value outside the three cases, which the switch lets through.
  if (sql == nullptr) return Status::Error("unknown shot step");
  Statement pick(m_db, sql);
  if (!pick.valid()) return Status::Error(pick.prepareError());
  pick.bind(1, static_cast<int64_t>(shot_no));
  const Statement::Step r = pick.step();
  if (r == Statement::Step::kError) return stepError(m_db, "shot query");
  if (r == Statement::Step::kDone) return Status::Ok();
  const int64_t shot = pick.columnInt(0);

  const std::string photosSql = std::string("SELECT ") + kPhotoColumns +
                                " FROM photos p WHERE p.shot_no = ?1 ORDER BY p.camera";
  Statement photos(m_db, photosSql.c_str());
  if (!photos.valid()) return Status::Error(photos.prepareError());
  photos.bind(1, shot);
  for (;;) {
    const Statement::Step st = photos.step();
    if (st == Statement::Step::kDone) break;
    if (st == Statement::Step::kError) return stepError(m_db, "shot photographs");
    out.push_back(readPhoto(photos));
  }
  // Set last, so a shot number is given only when all its photographs were read.
  found = static_cast<uint32_t>(shot);
  return Status::Ok();
}

// Replaces the stored list of one robot kind. Clearing and filling share a transaction, so a
// failure between them leaves the earlier list in place. Plans without photographs are left out:
// replacing a folder can take a plan's last photograph but does not delete the plan.
Status SqlitePhotoCatalogue::makePlanList(uint32_t kind, size_t& count) {
  count = 0;
  Transaction tx(m_db);
  if (!tx.began()) return tx.began();
  Statement clear(m_db, "DELETE FROM plan_lists WHERE list_kind = ?1");
  Statement fill(m_db,
                 "INSERT INTO plan_lists (list_kind, no, robot_kind, name)"
                 " SELECT ?1, plan_no, robot_kind, name FROM plans WHERE robot_kind = ?1"
                 " AND plan_no IN (SELECT plan_no FROM photos)");
  if (!clear.valid()) return Status::Error(clear.prepareError());
  if (!fill.valid()) return Status::Error(fill.prepareError());
  Status s = clear.bind(1, static_cast<int64_t>(kind)).run();
  if (!s) return s;
  s = fill.bind(1, static_cast<int64_t>(kind)).run();
  if (!s) return s;
  // SQLite counts the rows of the latest insert, update or delete, so this has to follow the fill
  // directly.
  count = static_cast<size_t>(m_db.changes());
  return tx.commit();
}

// Reads the list as makePlanList last stored it; plans registered since then do not show until it
// is made again.
Status SqlitePhotoCatalogue::planList(uint32_t kind, std::vector<PlanListEntry>& out) {
  out.clear();
  Statement s(m_db, "SELECT no, robot_kind, name FROM plan_lists WHERE list_kind = ?1 ORDER BY no");
  if (!s.valid()) return Status::Error(s.prepareError());
  s.bind(1, static_cast<int64_t>(kind));
  return eachRow(s, m_db, "plan list", [&](const Statement& row) {
    out.push_back(PlanListEntry{static_cast<uint32_t>(row.columnInt(0)),
                                static_cast<uint32_t>(row.columnInt(1)), row.columnText(2)});
  });
}

// The texts go in all together or not at all. No number is given, so SQLite takes one above the
// highest in the table, and the numbers follow the order of texts, behind any still waiting.
Status SqlitePhotoCatalogue::queueStartImports(const std::vector<std::string>& texts) {
  Transaction tx(m_db);
  if (!tx.began()) return tx.began();
  Statement add(m_db, "INSERT INTO start_imports (text) VALUES (?1)");
  if (!add.valid()) return Status::Error(add.prepareError());
  for (const std::string& text : texts) {
    const Status s = add.bind(1, text).run();
    if (!s) return s;
  }
  return tx.commit();
}

// Reading takes nothing out of the queue: a text is given again at each call until
// finishStartImport removes it by the number returned here.
Status SqlitePhotoCatalogue::startImports(std::vector<StartImport>& out) {
  out.clear();
  Statement s(m_db, "SELECT no, text FROM start_imports ORDER BY no");
  if (!s.valid()) return Status::Error(s.prepareError());
  return eachRow(s, m_db, "start imports", [&](const Statement& row) {
    out.push_back(StartImport{row.columnInt(0), row.columnText(1)});
  });
}

Status SqlitePhotoCatalogue::finishStartImport(int64_t no) {
  Statement s(m_db, "DELETE FROM start_imports WHERE no = ?1");
  if (!s.valid()) return Status::Error(s.prepareError());
  return s.bind(1, no).run();
}

Status SqlitePhotoCatalogue::countPhotos(size_t& count) {
  Statement s(m_db, "SELECT COUNT(*) FROM photos");
  if (!s.valid()) return Status::Error(s.prepareError());
  // COUNT(*) gives a row even for an empty table, so anything else is an error. count is written
  // only on success.
  if (s.step() != Statement::Step::kRow) return stepError(m_db, "photo count");
  count = static_cast<size_t>(s.columnInt(0));
  return Status::Ok();
}

Status SqlitePhotoCatalogue::listPhotos(size_t limit, std::vector<PhotoRecord>& out, bool& more) {
  out.clear();
  more = false;
  const std::string sql =
      std::string("SELECT ") + kPhotoColumns + " FROM photos p ORDER BY p.photo_no LIMIT ?1";
  Statement s(m_db, sql.c_str());
  if (!s.valid()) return Status::Error(s.prepareError());
  // One more than asked tells whether there are others.
  s.bind(1, static_cast<int64_t>(limit) + 1);
  for (;;) {
    const Statement::Step st = s.step();
    if (st == Statement::Step::kDone) return Status::Ok();
    if (st == Statement::Step::kError) {
      out.clear();
      return stepError(m_db, "photographs");
    }
    // With a limit of 2 and three photographs, the SQL asks for 3 rows; the third finds two
    // records in out, sets more and is not added. A limit of 0 gives no records but still tells
    // whether there are photographs.
    if (out.size() == limit) {
      more = true;
      return Status::Ok();
    }
    out.push_back(readPhoto(s));
  }
}

}  // namespace stores
}  // namespace fv
