#include "stores/AdditionalDataStore.h"

#include <coil/stringutil.h>

#include "common/component_frame.h"
#include "common/paths.h"
#include "contract/additional_data_store_contract.h"
#include "stores/logic/photo_import.h"
#include "stores/port_time.h"

namespace {

// Setting the length first drops entries left from a longer previous record: after five texts, a
// call with two leaves exactly two. Assigning a const char* to a CORBA string element copies it,
// so the caller's vector may go away afterwards. An empty vector gives a stamped record with no
// strings.
void fill(RTC::TimedStringSeq& value, const std::vector<std::string>& texts) {
  fv::stores::stampNow(value.tm);
  value.data.length(static_cast<CORBA::ULong>(texts.size()));
  for (CORBA::ULong i = 0; i < texts.size(); ++i) value.data[i] = texts[i].c_str();
}

}  // namespace

const char* const* additionalDataStoreProfile() {
  // Static because the returned pointer points into this vector; a local one would leave the
  // caller with a dangling pointer.
  static const std::vector<const char*> profile =
      fv::stores::storeProfile("AdditionalDataStore", "Image-additional-data store on SQLite",
                               {"conf.default.database", fv::kAdditionalDataDatabase,
                                "conf.default.import_on_first_start", ""});
  return profile.data();
}

AdditionalDataStore::AdditionalDataStore(RTC::Manager* manager)
    : StoreFrame(manager, "AdditionalDataStore", fv::contract::kAddDBNotice.instance,
                 fv::kAdditionalDataDatabase),
      m_outCoordAdditinalDataOut("outCoordAdditinalData", m_outCoordAdditinalData),
      m_outAdditinalDataOut("outAdditinalData", m_outAdditinalData),
      m_AdditionalDBReqServPort(fv::contract::kAdditionalDBReqServ),
      m_AdditionalDBStsServPort(fv::contract::kAdditionalDBStsServ),
      m_planLists(fv::stores::emptyPlanLists()),
      m_CoordinateDataGet(m_requests),
      m_ShootingTimeDateGet(m_requests),
      m_AddDBReqRegistAddData(m_requests),
      m_AddDBReqMakeShootingPlanList(m_requests),
      m_AddDBReqGetShootingPlanList(m_planLists),
      m_AddDBNotice(m_notices) {}

AdditionalDataStore::~AdditionalDataStore() = default;

void AdditionalDataStore::addStorePorts() {
  addOutPort("outCoordAdditinalData", m_outCoordAdditinalDataOut);
  addOutPort("outAdditinalData", m_outAdditinalDataOut);

  fv::contract::provide(m_AdditionalDBReqServPort, fv::contract::kCoordinateDataGet,
                        m_CoordinateDataGet);
  fv::contract::provide(m_AdditionalDBReqServPort, fv::contract::kShootingTimeDateGet,
                        m_ShootingTimeDateGet);
  fv::contract::provide(m_AdditionalDBReqServPort, fv::contract::kAddDBReqRegistAddData,
                        m_AddDBReqRegistAddData);
  fv::contract::provide(m_AdditionalDBReqServPort, fv::contract::kAddDBReqMakeShootingPlanList,
                        m_AddDBReqMakeShootingPlanList);
  fv::contract::provide(m_AdditionalDBReqServPort, fv::contract::kAddDBReqGetShootingPlanList,
                        m_AddDBReqGetShootingPlanList);
  fv::contract::provide(m_AdditionalDBStsServPort, fv::contract::kAddDBNotice, m_AddDBNotice);
  addPort(m_AdditionalDBReqServPort);
  addPort(m_AdditionalDBStsServPort);
}

void AdditionalDataStore::bindStoreParameters() {
  // The key has to match the "conf.default." entry in the profile above.
  bindParameter("import_on_first_start", m_importOnFirstStart, "");
}

std::unique_ptr<fv::stores::AdditionalDataService> AdditionalDataStore::makeService(
    fv::stores::PhotoCatalogue& catalogue) {
  return std::make_unique<fv::stores::AdditionalDataService>(catalogue, m_notices, *this,
                                                             m_planLists);
}

fv::stores::Status AdditionalDataStore::loadLists(fv::stores::AdditionalDataService& service) {
  return service.loadPlanLists();
}

// The folder list is read from the parameter only when the database is new; changing the parameter
// later adds nothing. With folders A, B and C and a stop during B, the next start finds created
// false, reads B and C back from the catalogue and carries on from B. Failures are logged and end
// the import, but are not reported to the caller.
void AdditionalDataStore::onDatabaseOpened(fv::stores::PhotoCatalogue& catalogue, bool created) {
  fv::stores::Status s = fv::stores::Status::Ok();
  if (created) s = catalogue.queueStartImports(coil::splitList(m_importOnFirstStart));
  std::vector<fv::stores::StartImport> left;
  if (s) s = catalogue.startImports(left);
  if (!s) {
    fv::log() << "[error]AdditionalDataStore: first-start import: " << s.message << std::endl;
    return;
  }
  if (!created && !left.empty()) {
    fv::log() << "[debug]AdditionalDataStore: first-start import resumes,folders left = "
              << left.size() << std::endl;
  }
  for (const fv::stores::StartImport& import : left) {
    fv::stores::registerPhotoFolder(catalogue, import.text);
    // Marked finished only after registration, since the reverse order would lose a folder if the
    // program stopped between the two steps. The price is that a folder may be registered twice.
    s = catalogue.finishStartImport(import.no);
    if (!s) {
      fv::log() << "[error]AdditionalDataStore: first-start import: " << s.message << std::endl;
      return;
    }
  }
}

void AdditionalDataStore::onStoreDeactivated(fv::stores::AdditionalDataService& service) {
  // A slide after reactivation starts again from the shot it names.
  service.reset();
}

// The port was bound to this member in the constructor and write() sends what the member holds, so
// it must be filled first. The result of write() goes back to the service.
bool AdditionalDataStore::writeCoordinateRecords(const std::vector<std::string>& texts) {
  fill(m_outCoordAdditinalData, texts);
  return m_outCoordAdditinalDataOut.write();
}

bool AdditionalDataStore::writeShotRecords(const std::vector<std::string>& texts) {
  fill(m_outAdditinalData, texts);
  return m_outAdditinalDataOut.write();
}

extern "C" void AdditionalDataStoreInit(RTC::Manager* manager) {
  fv::registerComponent<AdditionalDataStore>(manager, additionalDataStoreProfile());
}
