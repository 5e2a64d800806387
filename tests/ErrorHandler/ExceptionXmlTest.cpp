// The XML exchange form of exceptions: ToXml and RemoteException. Damaged and arbitrary text, and
// the round trip of any message, are the xml fuzz target's (fuzz/xml_fuzz.cpp).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "owutils/Exceptions.h"
#include "owutils/RemoteException.h"
#include "support/TestEnvironment.h"

namespace {

using LumoException::Exception;
using LumoException::RemoteException;
using LumoException::ToXml;
using Lumo::String;

std::string N(const std::u16string& s) { return OwTest::Narrow(s); }

size_t ChainLength(const Exception& e) {
  size_t n = 0;
  for (const Exception* p = &e; p != nullptr; p = p->GetCause()) ++n;
  return n;
}

// Three deep, with a history: AssertionFailed1 <- LumoStringUnableToDecodeStringFromURI <- UnexpectedValue.
void ThrowChain() {
  try {
    try {
      CHECKPOINT_TRY
        LumoException::UnexpectedValue inner(u"\u013Cauj\u0101 \u0126al \u4e2d\u6587 \u0437\u043d\u0430\u0447", 7);
        inner.SetUserMessage(u"\u0412\u043d\u0443\u0442\u0440\u0438 <&>");
        THROW_AT(inner);
      CHECKPOINT_CATCH
    } catch (Exception& e) {
      THROW_AT(LumoStringUnableToDecodeStringFromURI(String(u"\u0126ello \u013C \"quoted\" & 'single'"), e));
    }
  } catch (Exception& e) {
    LumoException::AssertionFailed1 outer(String(u"status == 0"), 1, e);
    outer.SetUserMessage(u"\u65e5\u672c\u8a9e\u306e\u30e1\u30c3\u30bb\u30fc\u30b8");
    THROW_AT(outer);
  }
}

TEST(ExceptionXml, WritesTypeMessageAndEmptyHistory) {
  EXPECT_EQ(N(ToXml(LumoException::PreconditionFailed0(String(u"p != NULL")))),
            "<exception name=\"PreconditionFailed0\" module=\"Base\" code=\"4\">\n\t<message>precondition failed "
            "for expression &apos;p != NULL&apos;</message>\n\t<history/>\n</exception>\n");
}

TEST(ExceptionXml, RoundTripThreeDeepChainWithNonLatinText) {
  try {
    ThrowChain();
    FAIL();
  } catch (Exception& original) {
    ASSERT_EQ(ChainLength(original), 3u);
    const String xml = ToXml(original);
    // The characters whose low bytes are '<' (U+013C) and '&' (U+0126) are written as they are.
    EXPECT_NE(xml.find(u"\u013Cauj\u0101"), String::npos);
    EXPECT_NE(xml.find(u"\u0126ello"), String::npos);

    // Writing the re-created exception gives the same text again: every level's type record,
    // messages and history came back.
    RemoteException remote(xml);
    EXPECT_EQ(N(ToXml(remote)), N(xml));
    EXPECT_EQ(ChainLength(remote), 3u);
    EXPECT_EQ(N(remote.GetRootCauseId()), "Base:11");
    EXPECT_EQ(N(remote.ToString()), N(original.ToString()));
  }
}

TEST(ExceptionXml, TextThatIsNotAnExceptionKeepsTheRawText) {
  for (const char16_t* text : {u"no markup here", u"<exception name=\"X\"><message>unclosed", u"<other/>", u"",
                               u"<exception name=\"X\" /x>"}) {
    RemoteException remote(text);
    EXPECT_EQ(remote.GetMessage(), String(text));
    EXPECT_EQ(std::u16string(remote.GetType().name), u"RemoteException");
    EXPECT_EQ(remote.GetCause(), nullptr);
  }
}

TEST(ExceptionXml, ReaderDefaultsToleranceAndNonLatinMarkupLookalikes) {
  RemoteException remote(
      u"\uFEFF<exception name=\"N\" extra=\"x\" code=\"  42abc\">"
      u"<history><event/><event filename=\"a/b/c/d.cpp\"/><entry type=\"5\" linenumber=\"-9\"/></history>"
      u"<unknown>zzz</unknown><message/>"
      u"<exception name=\"First\"><message>one</message></exception>"
      u"<exception name=\"Second\"><message>two</message></exception>"
      u"</exception>");
  EXPECT_EQ(std::u16string(remote.GetType().name), u"N");
  EXPECT_EQ(remote.GetType().code, 42);
  const auto& history = remote.GetHistory();
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(history[0].line, -1);
  EXPECT_EQ(history[1].file, String(u"a/b/c/d.cpp"));  // as written, not shortened
  EXPECT_EQ(history[2].line, -9);
  EXPECT_EQ(history[2].kind, 5);
  // Only the first nested exception becomes the cause.
  ASSERT_EQ(ChainLength(remote), 2u);
  EXPECT_EQ(std::u16string(remote.GetCause()->GetType().name), u"First");
  EXPECT_EQ(remote.GetCause()->GetMessage(), String(u"one"));

  // U+013C and U+0126 (whose low bytes are '<' and '&') in attributes.
  RemoteException lookalikes(u"<exception name=\"\u013C\u0126\" code=\"-3\"/>");
  EXPECT_EQ(std::u16string(lookalikes.GetType().name), u"\u013C\u0126");
  EXPECT_EQ(lookalikes.GetType().code, -3);
}

String NestedExceptions(int count) {
  String xml;
  for (int i = 0; i < count; ++i) xml.AppendFormat(u"<exception name=\"E%d\"><message>m%d</message>", i, i);
  for (int i = 0; i < count; ++i) xml += u"</exception>";
  return xml;
}

TEST(ExceptionXml, CauseChainIsReadToAFixedDepth) {
  RemoteException exact(NestedExceptions(RemoteException::kMaxChainDepth));
  EXPECT_EQ(ChainLength(exact), static_cast<size_t>(RemoteException::kMaxChainDepth));

  RemoteException deeper(NestedExceptions(100));
  ASSERT_EQ(ChainLength(deeper), static_cast<size_t>(RemoteException::kMaxChainDepth));
  const Exception* last = &deeper;
  while (last->GetCause() != nullptr) last = last->GetCause();
  EXPECT_EQ(std::u16string(last->GetType().name), u"E63");
}

TEST(ExceptionXml, QuotedMarkupInAttributesDoesNotHideNesting) {
  // Quoted '>' and "/>" inside attribute values do not hide the nesting.
  String tricky;
  for (int i = 0; i < 200000; ++i) tricky += u"<a x=\"/>\" y='>'>";
  RemoteException trickyRemote(tricky);
  EXPECT_EQ(std::u16string(trickyRemote.GetType().name), u"RemoteException");
}

TEST(ExceptionXml, MarkupThatDoesNotNestEndsWhereTheParserEndsIt) {
  // Each prefix is skipped by the parser up to a point of its own (quotes mean nothing in a
  // declaration, "--" alone does not end a comment...); nesting after it must still be seen.
  struct Row {
    const char16_t* prefix;
    bool parsed;  // whether the parser reads the elements after it at all
  } const rows[] = {
      {u"", true},
      {u"<!DOCTYPE x '>", true},
      {u"<!x \">", true},
      {u"<!DOCTYPE x [ <!ENTITY e '['> ] ] >", true},
      {u"<!-- \" -- > -->", true},
      {u"<![CDATA[ ' ]] > ]]>", true},
      {u"<?pi \" ? > ?>", true},
      {u"<?xml version='1.0'?>", true},
      {u"<!DOCTYPE x [ \"]>\" ]>", false},  // ends inside the quotes; the rest is stray text
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(N(row.prefix));
    const String shallow = String(row.prefix) + NestedExceptions(100);
    RemoteException read(shallow);
    EXPECT_EQ(std::u16string(read.GetType().name), row.parsed ? u"E0" : u"RemoteException");

    // Deeper than the reader accepts: refused whole, the raw text kept as the message.
    const String deep = String(row.prefix) + NestedExceptions(300);
    RemoteException refused(deep);
    EXPECT_EQ(std::u16string(refused.GetType().name), u"RemoteException");
    EXPECT_EQ(refused.GetMessage(), deep);

    // Far deeper than any stack could recurse: never reaches the parser.
    String hostile(row.prefix);
    for (int i = 0; i < 100000; ++i) hostile += u"<a>";
    RemoteException survived(hostile);
    EXPECT_EQ(std::u16string(survived.GetType().name), u"RemoteException");
    EXPECT_EQ(survived.GetCause(), nullptr);
    EXPECT_EQ(survived.GetMessage().size(), hostile.size());
  }
}

TEST(ExceptionXml, ThrowAndCloneKeepTheRemoteType) {
  RemoteException remote(u"<exception name=\"FileNotFound\" module=\"Files\" code=\"9\"><message>gone</message>"
                         u"<exception name=\"Inner\" module=\"Base\" code=\"1\"/></exception>");
  try {
    THROW_AT(remote);
  } catch (Exception& e) {
    EXPECT_EQ(std::u16string(e.GetType().name), u"FileNotFound");
    EXPECT_EQ(std::u16string(e.GetType().module), u"Files");
    EXPECT_EQ(e.GetType().code, 9);
    std::unique_ptr<Exception> clone(e.Clone());
    EXPECT_EQ(std::u16string(clone->GetType().name), u"FileNotFound");
    EXPECT_EQ(N(clone->GetRootCauseId()), "Base:1");
    EXPECT_EQ(std::u16string(e.GetType().name), u"RemoteException");  // post-cloned: the static type
  }
}

}  // namespace

