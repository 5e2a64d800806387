// Test support: collects what the library writes to the debugger output and shows in message
// boxes (where its reports end up) while it lives.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/Debug.h"
#include "support/TestEnvironment.h"

namespace OwTest {

class OutputCapture {
 public:
  OutputCapture() {
    Platform::SetOutputHook([this](const char* kind, const std::u16string& text) {
      std::lock_guard<std::mutex> lock(m_lock);
      (std::string(kind) == "messagebox" ? boxes : debug).push_back(text);
      m_text += text;
    });
  }
  ~OutputCapture() { Platform::SetOutputHook({}); }
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;

  // Everything written so far, in order.
  std::u16string Text() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_text;
  }
  std::string Narrow() const { return OwTest::Narrow(Text()); }
  bool Contains(const std::u16string& piece) const { return Text().find(piece) != std::u16string::npos; }
  size_t Count(const std::string& piece) const {
    const std::string text = Narrow();
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++count;
    return count;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_text.clear();
    debug.clear();
    boxes.clear();
  }

  // One entry a call, by kind; read them once the writers are done.
  std::vector<std::u16string> debug, boxes;

 private:
  mutable std::mutex m_lock;
  std::u16string m_text;
};

}  // namespace OwTest
