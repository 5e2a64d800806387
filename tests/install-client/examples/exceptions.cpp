// Catching the library's exceptions. They derive from LumoException::Exception, which does not
// derive from std::exception: a catch (std::exception&) lets them pass.
#include <cstdio>

#include "owutils/Exceptions.h"
#include "owutils/SecretKey.h"

int main() {
  try {
    VerifySecretKey(Lumo::String(u"secret key"), Lumo::String(), SecretKeyType::Aes128);   // no code
  } catch (LumoException::PreconditionFailed0& e) {   // one class of the catalogue
    std::printf("%s: %s\n", Lumo::String(e.GetType().name).ToUtf8().Get(), e.GetMessage().ToUtf8().Get());
  } catch (LumoException::Exception& e) {   // the root of them all
    std::printf("%s", e.ToString().ToUtf8().Get());   // text form, with its history
  }
}
