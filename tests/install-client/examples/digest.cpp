// Digests of a text and of files, as lower-case hex.
//   digest FILE...
#include <cstdio>

#include "owutils/CEncrypt.h"
#include "owutils/Paths.h"
#include "owutils/tstring.h"

int main(int argc, char** argv) {
  CEncrypt sha1(DIGEST_SHA1, TRUE);
  sha1.DigestString(CString(u"abc"));
  std::printf("sha1(abc) %s\n", Lumo::String(sha1.GetDigestResultString().GetString()).ToUtf8().Get());

  CEncrypt md5(DIGEST_MD5, TRUE);
  for (int i = 1; i < argc; ++i) {
    if (md5.DigestFile(Paths::FromNativePath(CString(Lumo::String(argv[i])))))
      std::printf("%s  %s\n", Lumo::String(md5.GetDigestResultString().GetString()).ToUtf8().Get(), argv[i]);
  }
}
