// The image-additional-data store's catalogue kept in a SQLite file.
//
// Thread-safety: one thread, that of its database.
#pragma once

#include <memory>

#include "stores/logic/photo_catalogue.h"
#include "stores/logic/sqlite_db.h"

namespace fv {
namespace stores {

class SqlitePhotoCatalogue : public PhotoCatalogue {
 public:
  // REQUIRES: db is open and outlives the catalogue.
  explicit SqlitePhotoCatalogue(Database& db) : m_db(db) {}
  // The catalogue keeps its database: what the factory hands out.
  explicit SqlitePhotoCatalogue(std::unique_ptr<Database> db)
      : m_owned(std::move(db)), m_db(*m_owned) {}

  // Creates the tables when the file is new; checks the schema version otherwise.
  Status initialise();

  Status beginFolder(const std::string& folder, std::unique_ptr<FolderReplacement>& out) override;
  // A small area is read through the area index, a wide one along the time order.
  Status findByCoordinates(const CoordinateQuery& query, std::vector<PhotoRecord>& out) override;
  Status findShot(uint32_t shot_no, ShotStep step, uint32_t& found,
                  std::vector<PhotoRecord>& out) override;
  Status makePlanList(uint32_t kind, size_t& count) override;
  Status planList(uint32_t kind, std::vector<PlanListEntry>& out) override;
  Status queueStartImports(const std::vector<std::string>& texts) override;
  Status startImports(std::vector<StartImport>& out) override;
  Status finishStartImport(int64_t no) override;
  Status countPhotos(size_t& count) override;
  Status listPhotos(size_t limit, std::vector<PhotoRecord>& out, bool& more) override;

 private:
  Status prepareCoordinateQuery();
  Status findAlongTime(const CoordinateQuery& q, double lat_min, double lat_max, double lon_min,
                       double lon_max, std::vector<PhotoRecord>& out);
  // Photograph `no` into `p`, from its compact form or else from its row (readRow);
  // `found` is false when the photograph is gone.
  Status readByKey(int64_t no, PhotoRecord& p, bool& found);
  Status readRow(int64_t no, PhotoRecord& p, bool& found);

  std::unique_ptr<Database> m_owned;
  Database& m_db;
  // Prepared at the first coordinate query and kept: the store asks many of them.
  Statement m_selectJoined;
  Statement m_selectByArea;
  Statement m_selectPack;
  Statement m_selectPhoto;
  Statement m_selectByTime;
  std::vector<int64_t> m_candidates;
  std::vector<int64_t> m_read;  // the candidates read with the joined walk
};

}  // namespace stores
}  // namespace fv
