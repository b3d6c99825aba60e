// The image-additional-data store's catalogue on PostgreSQL: the same photographs,
// plans, shots and shooting-plan lists as the SQLite catalogue (photo_catalogue.h),
// with the same numbers and the same answers in the same order.
//
// The area index is the spatial extension's GiST index over each photograph's position
// (longitude, latitude); like the SQLite side's R*Tree it only narrows the search, and
// every answer is checked against the table's own values (plan, band, bounds). The
// index has no plan or altitude: a dimension that is the same for every photograph of
// a plan leaves a tree's splitting blind, and a query by position alone was the faster.
// Plan, shot and photograph numbers come from counter rows written in the
// registration's transaction, so a refused batch gives its numbers back, as on SQLite.
//
// Thread-safety: one thread (the store's execution thread or the tool's main thread).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "stores/logic/pg_db.h"
#include "stores/logic/photo_catalogue.h"
#include "stores/logic/photo_record.h"

namespace fv {
namespace stores {

// The replacement of one folder's photographs, in batches, inside one transaction that
// holds the image store's writer lock until it is committed or dropped.
class PgFolderReplacement : public FolderReplacement {
 public:
  // `committed` hears how many photographs went in, once they are committed.
  PgFolderReplacement(PgConnection& db, std::string folder,
                      std::function<void(int64_t)> committed = nullptr);
  ~PgFolderReplacement() override;
  PgFolderReplacement(const PgFolderReplacement&) = delete;
  PgFolderReplacement& operator=(const PgFolderReplacement&) = delete;

  // Whether the replacement began: the old photographs are gone from its view.
  const Status& status() const { return m_status; }
  Status add(const std::vector<PhotoRecord>& photos) override;
  Status commit() override;

 private:
  Status addBatch(const std::vector<PhotoRecord>& photos);

  PgConnection& m_db;
  std::string m_folder;
  std::function<void(int64_t)> m_onCommitted;
  int64_t m_added = 0;
  std::unique_ptr<PgTransaction> m_tx;
  Status m_status;
  bool m_committed = false;
};

class PgPhotoCatalogue : public PhotoCatalogue {
 public:
  // REQUIRES: db is open and outlives the catalogue.
  explicit PgPhotoCatalogue(PgConnection& db) : m_db(db) {}
  // The catalogue keeps its connection: what the factory hands out.
  explicit PgPhotoCatalogue(std::unique_ptr<PgConnection> db)
      : m_owned(std::move(db)), m_db(*m_owned) {}

  // As PgMapCatalogue::initialise.
  Status initialise(bool existing_only, bool& created);
  Status initialise() {
    bool created = false;
    return initialise(false, created);
  }

  Status beginFolder(const std::string& folder, std::unique_ptr<FolderReplacement>& out) override;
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
  // Measures the photographs' statistics again once enough have come since the last time.
  void keepStatisticsUp(int64_t added);

  std::unique_ptr<PgConnection> m_owned;
  PgConnection& m_db;
  int64_t m_analyzedRows = -1;
  int64_t m_changedSinceAnalyze = 0;
};

}  // namespace stores
}  // namespace fv
