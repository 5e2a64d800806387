// Codec commands: hex encode/decode and decimal (the bit and ASCII codecs, on UTF-8 bytes),
// uri encode/decode and special encode/decode (the transport encodings).
#include <cstdio>
#include <memory>
#include <vector>

#include "Cli.h"
#include "owutils/BitCodecs.h"
#include "owutils/Exceptions.h"
#include "owutils/StringEncodeDecode.h"

namespace owutil {
namespace {

// Allocates two hex digits per byte plus one spare char and prints only the n characters
// BitsToAscii reports, so no terminator is needed; a 5-byte TEXT gets an 11-char buffer.
int HexEncode(const std::string& text) {
  Wide(text, "TEXT");  // the bytes must be text
  std::vector<char> out(2 * text.size() + 1);
  int n = BitsToAscii(reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()), out.data());
  PrintLine(std::string(out.data(), static_cast<size_t>(n)));
  return 0;
}

// An empty HEX skips the digit check and passes the parity check, since 0 is even, so it reaches
// AsciiToBits with length 0. An odd count is refused because each output byte takes two digits.
int HexDecode(const std::string& hex) {
  if (!hex.empty() && !IsHexText(hex)) throw UsageError("HEX must be hexadecimal digits, not '" + hex + "'");
  if (hex.size() % 2 != 0) throw UsageError("HEX must have an even number of digits");
  // Half the digit count plus one spare; for example, "4bc3" gets a 3-byte buffer.
  std::vector<unsigned char> out(hex.size() / 2 + 1);
  unsigned int n = AsciiToBits(hex.data(), static_cast<unsigned int>(hex.size()), out.data());
  // Uses fwrite with the returned count rather than PrintLine, because decoded bytes can hold zero
  // bytes or need not be text.
  std::fwrite(out.data(), 1, n, stdout);
  std::fputc('\n', stdout);
  return 0;
}

int Decimal(const std::string& text) {
  Wide(text, "TEXT");
  // Allocates three decimal digits per byte plus one spare; for example, "AB" gets a 7-char buffer
  // and prints 065066, as the footer shows.
  std::vector<char> out(3 * text.size() + 1);
  int n = BitsToDecimal(reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()), out.data());
  PrintLine(std::string(out.data(), static_cast<size_t>(n)));
  return 0;
}

enum class Encoding { Uri, Special };

// Converts TEXT to UTF-16 with Wide, runs the chosen library encoder or decoder, and prints the
// result back as UTF-8. Library exceptions become UsageError so they are reported as bad input.
int Transcode(Encoding encoding, bool encode, const std::string& text) {
  Lumo::String input = Wide(text, "TEXT");
  try {
    Lumo::String result;
    if (encoding == Encoding::Uri)
      result = encode ? Lumo::EncodeURI(input.c_str()) : Lumo::DecodeURI(input.c_str());
    else
      result = encode ? Lumo::EncodeSpecialChars(input.c_str()) : Lumo::DecodeSpecialChars(input.c_str());
    PrintLine(Utf8(result));
  } catch (LumoException::Exception& e) {
    // The message names the input; the cause says what is wrong with it.
    std::string message = Utf8(e.GetMessage());
    // The cause, if any, is appended on the same line as the message.
    if (e.GetCause() != nullptr) message += " " + Utf8(e.GetCause()->GetMessage());
    // The full text form is added only in verbose mode.
    if (Verbose()) message += "\n" + Utf8(e.ToString());
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
    // The loop above trims trailing line breaks, so the usage error does not end in blank lines.
    throw UsageError(message);
  }
  return 0;
}

// Adds "GROUP encode TEXT" and "GROUP decode TEXT".
void AddPair(CLI::App& app, Commands& commands, const char* group, const char* what,
             std::function<int(bool, const std::string&)> run, const char* example) {
  // Requires exactly one subcommand, so a bare "hex" or "uri" is refused by the parser.
  CLI::App* parent = app.add_subcommand(group, std::string(what) + ": encode or decode TEXT");
  parent->require_subcommand(1);
  parent->footer(example);
  for (bool encode : {true, false}) {
    // Each subcommand gets its own shared string. The bound lambda keeps it alive after this
    // function returns, and CLI11 writes the parsed TEXT into it before the callback reads it.
    auto text = std::make_shared<std::string>();
    CLI::App* sub = parent->add_subcommand(encode ? "encode" : "decode", std::string(encode ? "encode" : "decode") +
                                                                            " TEXT (" + what + ")");
    sub->add_option("TEXT", *text, "the text")->required();
    commands.Bind(sub, [run, encode, text] { return run(encode, *text); });
  }
}

}  // namespace

void AddCodecCommands(CLI::App& app, Commands& commands) {
  // The lambda sends the encode flag to one of the two hex functions.
  AddPair(app, commands, "hex", "lower-case hex of the UTF-8 bytes",
          [](bool encode, const std::string& text) { return encode ? HexEncode(text) : HexDecode(text); },
          "Example: owutil hex encode 'K\xc3\xb6ln'   prints 4bc3b66c6e");

  // "decimal" has no decode side, so it is a single command, built directly. Its TEXT lives in a
  // shared string for the same lifetime reason as in AddPair.
  auto decimal = std::make_shared<std::string>();
  CLI::App* dec = app.add_subcommand("decimal", "three decimal digits for each UTF-8 byte of TEXT");
  dec->add_option("TEXT", *decimal, "the text")->required();
  dec->footer("Example: owutil decimal AB   prints 065066");
  commands.Bind(dec, [decimal] { return Decimal(*decimal); });

  // Both transport pairs go through Transcode, differing only in the Encoding value.
  AddPair(app, commands, "uri", "URI percent-encoding of the UTF-8 bytes",
          [](bool encode, const std::string& text) { return Transcode(Encoding::Uri, encode, text); },
          "Example: owutil uri encode 'a b'   prints a%20b");
  AddPair(app, commands, "special", "percent-escapes of ASCII punctuation and control characters",
          [](bool encode, const std::string& text) { return Transcode(Encoding::Special, encode, text); },
          "Example: owutil special encode 'a/b c'   prints a%2Fb c");
}

}  // namespace owutil
