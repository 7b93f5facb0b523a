/*
 * Logs the commands given to an engine as text in the shared script, then answers from that
 * script. Open and Seek take queued results, Snapshot reads fixed fields, and Play follows the
 * outcome of the last Open or Stop. A test sets the answers before acting and reads the calls
 * afterwards.
 */
#include "FakeEngine.h"

#include <cerrno>

namespace apptest {

std::string EngineScript::Joined() const {
  std::string out;
  for (const std::string& c : calls) out += (out.empty() ? "" : " ") + c;
  return out;
}

CFakeEngine::CFakeEngine(std::shared_ptr<EngineScript> script) : m_script(std::move(script)), m_id(m_script->nextId++) {
  ++m_script->created;
  ++m_script->alive;
}

CFakeEngine::~CFakeEngine() { --m_script->alive; }

void CFakeEngine::Log(const std::string& call) { m_script->calls.push_back(call); }

bool CFakeEngine::Attach(output::IVideoTarget*, IPlayNotify* notify) {
  m_pNotify = notify;
  return true;
}

bool CFakeEngine::Open(const std::string& path) {
  Log("Open(" + path + ")");
  bool ok = true;
  // Each Open uses up one result: with {false, true} the first fails, the second succeeds, and so
  // do later ones.
  if (!m_script->openResults.empty()) {
    ok = m_script->openResults.front();
    m_script->openResults.pop_front();
  }
  m_bOpen = ok;
  return ok;
}

bool CFakeEngine::Play() {
  Log("Play");
  // One atomic cannot be assigned from another, hence the explicit load.
  m_bPlaying = m_bOpen.load();
  return m_bOpen;
}

void CFakeEngine::Pause() {
  Log("Pause");
  m_bPlaying = false;
}

void CFakeEngine::StepFrame() {
  Log("StepFrame");
  m_bPlaying = false;
}

void CFakeEngine::SetSpeed(int mode) { Log("SetSpeed(" + std::to_string(mode) + ")"); }

bool CFakeEngine::Seek(int64_t ms) {
  Log("Seek(" + std::to_string(ms) + ")");
  if (m_script->seekResults.empty()) return true;
  const bool accepted = m_script->seekResults.front();
  m_script->seekResults.pop_front();
  return accepted;
}

bool CFakeEngine::Snapshot(const std::string& path) {
  Log("Snapshot(" + path + ")");
  // Set after Log, whose allocation could change errno before the caller reads it.
  errno = m_script->snapshotErrno;
  return m_script->snapshotWritten;
}

bool CFakeEngine::Stop() {
  Log("Stop");
  m_bOpen = false;
  m_bPlaying = false;
  return true;
}

EngineFactory FakeEngines(std::shared_ptr<EngineScript> script) {
  return [script] { return std::make_unique<CFakeEngine>(script); };
}

}  // namespace apptest
