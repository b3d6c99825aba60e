#include <rtm/NamingClient.h>
// The CORBA headers (through NamingClient.h) come before omniORB's IOR internals.

#include <coil/stringutil.h>
#include <omniORB4/IIOP.h>
#include <omniORB4/omniIOR.h>
#include <rtm/Logger.h>

namespace rtm {
namespace {

bool isUnreachable(const CORBA::SystemException& e) {
  return CORBA::TRANSIENT::_downcast(&e) != nullptr ||
         CORBA::COMM_FAILURE::_downcast(&e) != nullptr ||
         CORBA::TIMEOUT::_downcast(&e) != nullptr ||
         CORBA::OBJECT_NOT_EXIST::_downcast(&e) != nullptr;
}

// The first count components of name.
CosNaming::Name prefixOf(const CosNaming::Name& name, CORBA::ULong count) {
  CosNaming::Name prefix;
  prefix.length(count);
  for (CORBA::ULong i = 0; i < count; ++i) prefix[i] = name[i];
  return prefix;
}

// Binds obj at full on root, making the contexts on the way. Every call goes to root with
// a compound name: a naming service reached through a front (stunnel on another host)
// hands out its sub-contexts with its own local address, which the caller cannot reach.
void rebindUnderRoot(CosNaming::NamingContext_ptr root, const CosNaming::Name& full,
                     CORBA::Object_ptr obj) {
  // Each pass makes one missing or misplaced context, so a path of n components needs at
  // most n passes; the bound keeps a naming service that answers oddly from looping us.
  for (CORBA::ULong pass = 0;; ++pass) {
    try {
      root->rebind(full, obj);
      return;
    } catch (const CosNaming::NamingContext::NotFound& e) {
      const CORBA::ULong rest = e.rest_of_name.length();
      if (pass >= full.length() || rest < 2 || rest > full.length()) throw;
      const CosNaming::Name ctx_name = prefixOf(full, full.length() - rest + 1);
      if (e.why == CosNaming::NamingContext::not_context) {
        // Something that is not a context sits where ours belongs (a stale binding).
        CosNaming::NamingContext_var ctx = root->new_context();
        root->rebind_context(ctx_name, ctx.in());
      } else {
        try {
          CosNaming::NamingContext_var made = root->bind_new_context(ctx_name);
        } catch (const CosNaming::NamingContext::AlreadyBound&) {
          // Made by another program since our rebind: the next pass uses it.
        }
      }
    }
  }
}

// Runs call(r) for every root r, the same removal in each naming service: a missing name is no
// failure, and the result is kUnreachable when any service could not be reached.
template <class Call>
NamingClient::Result onEveryRoot(std::vector<CosNaming::NamingContext_var>& roots, Call&& call) {
  NamingClient::Result result = NamingClient::Result::kOk;
  for (size_t r = 0; r < roots.size(); ++r) {
    try {
      call(r);
    } catch (const CosNaming::NamingContext::NotFound&) {
    } catch (const CORBA::SystemException& e) {
      if (isUnreachable(e)) result = NamingClient::Result::kUnreachable;
    } catch (const CORBA::Exception&) {
    }
  }
  return result;
}

bool isFront(const std::string& address) { return address.rfind("ssl:", 0) == 0; }

}  // namespace

CosNaming::Name toName(const std::string& path) {
  auto parts = coil::split(path, '/');
  // A trailing '/' names no further component ("" has none at all).
  if (parts.back().empty()) parts.pop_back();
  CosNaming::Name name;
  name.length(static_cast<CORBA::ULong>(parts.size()));
  for (CORBA::ULong i = 0; i < name.length(); ++i) {
    const std::string& p = parts[i];
    const auto dot = p.rfind('.');
    const std::string id = dot == std::string::npos ? p : p.substr(0, dot);
    const std::string kind = dot == std::string::npos ? "" : p.substr(dot + 1);
    name[i].id = CORBA::string_dup(id.c_str());
    name[i].kind = CORBA::string_dup(kind.c_str());
  }
  return name;
}

std::vector<std::string> enclosingContexts(const std::string& path) {
  std::vector<std::string> out;
  std::string p = path;
  for (auto slash = p.rfind('/'); slash != std::string::npos; slash = p.rfind('/')) {
    p = p.substr(0, slash);
    out.push_back(p);
  }
  return out;
}

std::string nameServiceLocation(const std::string& address) {
  if (address.rfind('/', 0) == 0) return "corbaloc:omniunix:" + address + ":/NameService";
  if (address.rfind("ssl:", 0) == 0) return "corbaloc:ssliop:" + address.substr(4) + "/NameService";
  return "corbaloc::" + address + "/NameService";
}

NamingClient::NamingClient(CORBA::ORB_ptr orb, const std::string& addresses) {
  for (const auto& address : coil::splitList(addresses, ',')) {
    try {
      const std::string loc = nameServiceLocation(address);
      CORBA::Object_var obj = orb->string_to_object(loc.c_str());
      // Unchecked: a checked narrow of a corbaloc reference is a remote call, and the
      // naming service may not be up yet.
      m_roots.push_back(CosNaming::NamingContext::_unchecked_narrow(obj));
      m_addresses.push_back(address);
      m_reach.push_back(Reach::kUnknown);
      m_seen.push_back(Reach::kUnknown);
    } catch (const CORBA::Exception& e) {
      RTM_LOG("naming: bad address " << address << " (" << e._name() << ")");
    }
  }
}

NamingClient::Result NamingClient::rebind(const std::string& path, CORBA::Object_ptr obj) {
  if (m_roots.empty()) return Result::kUnreachable;
  const CosNaming::Name full = toName(path);
  Result result = Result::kOk;
  for (size_t r = 0; r < m_roots.size(); ++r) {
    try {
      rebindUnderRoot(m_roots[r].in(), full, obj);
      note(r, true);
    } catch (const CORBA::SystemException& e) {
      RTM_LOG("naming: rebind " << path << " at " << m_addresses[r] << " failed (" << e._name()
                                << ")");
      note(r, !isUnreachable(e));
      result = Result::kUnreachable;
    } catch (const CORBA::Exception& e) {
      RTM_LOG("naming: rebind " << path << " at " << m_addresses[r] << " failed (" << e._name()
                                << ")");
      note(r, true);
      result = Result::kUnreachable;
    }
  }
  return result;
}

NamingClient::Result NamingClient::resolve(const std::string& path, CORBA::Object_var& out) {
  out = CORBA::Object::_nil();
  Result result = Result::kUnreachable;
  const CosNaming::Name name = toName(path);
  for (size_t r = 0; r < m_roots.size(); ++r) {
    try {
      out = m_roots[r]->resolve(name);
      note(r, true);
      return Result::kOk;
    } catch (const CosNaming::NamingContext::NotFound&) {
      note(r, true);
      result = Result::kNotFound;
    } catch (const CORBA::SystemException& e) {
      note(r, !isUnreachable(e));
      if (!isUnreachable(e)) result = Result::kNotFound;
    } catch (const CORBA::Exception&) {
      note(r, true);
      result = Result::kNotFound;
    }
  }
  return result;
}

void NamingClient::note(size_t root, bool answered) {
  m_seen[root] = answered ? Reach::kAnswers : Reach::kSilent;
}

std::vector<NamingClient::ReachChange> NamingClient::takeReachChanges() {
  std::vector<ReachChange> changes;
  for (size_t r = 0; r < m_roots.size(); ++r) {
    if (m_seen[r] == m_reach[r] || m_seen[r] == Reach::kUnknown) continue;
    const bool first_answer = m_reach[r] == Reach::kUnknown && m_seen[r] == Reach::kAnswers;
    m_reach[r] = m_seen[r];
    if (!first_answer) changes.push_back(ReachChange{m_addresses[r], m_seen[r]});
  }
  return changes;
}

bool NamingClient::boundTo(const std::string& path, CORBA::Object_ptr obj) {
  if (m_roots.empty()) return false;
  const CosNaming::Name name = toName(path);
  for (size_t r = 0; r < m_roots.size(); ++r) {
    try {
      CORBA::Object_var found = m_roots[r]->resolve(name);
      note(r, true);
      if (CORBA::is_nil(found.in()) || !found->_is_equivalent(obj)) return false;
    } catch (const CORBA::SystemException& e) {
      note(r, !isUnreachable(e));
      return false;
    } catch (const CORBA::Exception&) {
      note(r, true);
      return false;
    }
  }
  return true;
}

NamingClient::Result NamingClient::unbind(const std::string& path) {
  const CosNaming::Name name = toName(path);
  return onEveryRoot(m_roots, [&](size_t r) { m_roots[r]->unbind(name); });
}

void NamingClient::setCallTimeout(unsigned long ms) {
  if (ms == 0) return;
  m_callTimeoutMs = ms;
  for (auto& root : m_roots) omniORB::setClientCallTimeout(root.in(), ms);
}

NamingClient::Result NamingClient::removeContextIfEmpty(const std::string& path) {
  const CosNaming::Name name = toName(path);
  return onEveryRoot(m_roots, [&](size_t r) {
    CosNaming::NamingContext_ptr root = m_roots[r].in();
    // Only a context can say whether it is empty, and one reached through a front
    // ("ssl:", the naming service's TLS front on its host) hands out its sub-contexts with
    // its own local address: there the empty context stays, and the next start binds in it.
    if (isFront(m_addresses[r])) return;
    CORBA::Object_var obj = root->resolve(name);
    CosNaming::NamingContext_var ctx = CosNaming::NamingContext::_unchecked_narrow(obj);
    // A resolved reference starts with the ORB's time-out, not its root's.
    if (m_callTimeoutMs != 0) omniORB::setClientCallTimeout(ctx.in(), m_callTimeoutMs);
    CosNaming::BindingList_var list;
    CosNaming::BindingIterator_var rest;
    ctx->list(1, list.out(), rest.out());
    const bool empty = list->length() == 0;
    if (!CORBA::is_nil(rest.in())) rest->destroy();
    if (!empty) return;
    ctx->destroy();
    root->unbind(name);
  });
}

bool answers(CORBA::Object_ptr obj) {
  try {
    return !obj->_non_existent();
  } catch (const CORBA::Exception&) {
    return false;
  }
}

std::string endpointOf(CORBA::Object_ptr obj) {
  if (CORBA::is_nil(obj)) return "";
  std::string found;
  omniIOR* ior = obj->_PR_getobj()->_getIOR();
  try {
    const IOP::TaggedProfileList& profiles = ior->iopProfiles();
    for (CORBA::ULong i = 0; i < profiles.length() && found.empty(); ++i) {
      if (profiles[i].tag != IOP::TAG_INTERNET_IOP) continue;
      IIOP::ProfileBody body;
      IIOP::unmarshalProfile(profiles[i], body);
      found = std::string(body.address.host) + ":" + std::to_string(body.address.port);
    }
  } catch (const CORBA::Exception&) {
    found.clear();
  }
  ior->release();
  return found;
}

}  // namespace rtm
