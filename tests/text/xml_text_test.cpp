// The XML text extractor: which character data counts, entities, breaks, markup that holds no
// text, and text that does not depend on where the input is cut.
#include "text/xml_text.h"

#include <gtest/gtest.h>

#include <string>

namespace brindle::text {
namespace {

constexpr std::string_view kCollect[] = {"body", "w:t"};
constexpr std::string_view kSkip[] = {"script", "mc:Fallback"};
constexpr std::string_view kParagraphs[] = {"p", "w:p"};
constexpr std::string_view kLines[] = {"br"};
constexpr std::string_view kTabs[] = {"w:tab"};
const XmlProfile kHTMLish = {.collect = kCollect,
                             .skip = kSkip,
                             .paragraphs = kParagraphs,
                             .lines = kLines,
                             .collapse = true,
                             .localNames = true};
const XmlProfile kWordish = {.collect = kCollect, .skip = kSkip, .paragraphs = kParagraphs, .tabs = kTabs};

std::string textOf(const XmlProfile& p, std::string_view xml) {
  XmlText x(p);
  std::string out;
  x.Feed(xml, out);
  return out;
}

TEST(XmlText, WhatCounts) {
  struct Case {
    const XmlProfile* profile;
    std::string xml, text;
  } cases[] = {
      {&kHTMLish, "<html><head>x</head><body><p>a  b</p>\n<P>c</P></body></html>", "a b\n\nc"},
      {&kHTMLish, "<body>caf&eacute; &amp; &#x263A;&#9731; &unknown; &amp</body>",
       "café & ☺☃ \xEF\xBF\xBD &amp"},
      {&kHTMLish, "<body><!-- <p>no</p> --><![CDATA[<raw> & ]]>x<?pi <p> ?>y</body>", "<raw> & xy"},
      {&kHTMLish, "<body a='>' b=\"<p>\">in<script>if (a<b) {}</script>side<br/>next</body>", "inside\nnext"},
      {&kHTMLish, "<html:body><html:p>q</html:p></html:body>", "q"},
      {&kWordish, "<w:p><w:t>Hel</w:t><w:t>lo</w:t><w:tab/><w:t xml:space=\"preserve\"> x </w:t></w:p><w:p/>",
       "Hello\t x "},
      {&kWordish, "<w:p><mc:Fallback><w:t>twice</w:t></mc:Fallback><w:t>once</w:t></w:p>", "once"},
      {&kWordish, "<w:t>unclosed", "unclosed"},
      {&kWordish, "<w:t>a</w:t></w:t></w:t><w:t>b</w:t>", "ab"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(textOf(*c.profile, c.xml), c.text) << c.xml;
    // Cut anywhere, the text is the same.
    for (size_t cut = 0; cut <= c.xml.size(); ++cut) {
      XmlText x(*c.profile);
      std::string out;
      x.Feed(std::string_view(c.xml).substr(0, cut), out);
      x.Feed(std::string_view(c.xml).substr(cut), out);
      ASSERT_EQ(out, c.text) << c.xml << " cut at " << cut;
    }
  }
}

TEST(XmlText, HostileMarkupStaysBounded) {
  // A tag of 10 MB keeps only its start; a run of ampersands is text.
  std::string xml = "<body><p " + std::string(10 << 20, 'a') + ">t</p>" + std::string(1000, '&') + "</body>";
  std::string text = textOf(kHTMLish, xml);
  EXPECT_EQ(text, "t\n\n" + std::string(1000, '&'));
}

}  // namespace
}  // namespace brindle::text
