// Encrypting a file in place, and saying why it failed.
//   encrypt_file /path/to/file
#include <cstdio>

#include "owutils/CEncrypt.h"
#include "owutils/Environment.h"
#include "owutils/Exceptions.h"
#include "owutils/Paths.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const CString file = Paths::FromNativePath(CString(Lumo::String(argv[1])));
  CEncrypt aes(ENC_AES_256, TRUE, CString(u"secret key"));
  if (!aes.EncryptFile(file)) {
    const DWORD error = Platform::GetLastError();   // read it straight after the failure
    Lumo::String reason = LumoException::SystemErrorText(static_cast<int>(error), false);
    reason.Trim(nullptr);
    std::printf("cannot encrypt %s: %s (error %u)\n", argv[1], reason.ToUtf8().Get(), static_cast<unsigned>(error));
    return 1;
  }
  std::printf("encrypted %s\n", argv[1]);
}
