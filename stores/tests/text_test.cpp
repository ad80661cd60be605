/*
 * Checks the text helpers with tables of input and expected output: language parameters, entity
 * decoding, form encoding and picture addresses. Rows are checked with EXPECT, so one failing row
 * doesn't hide the others, and the input is printed with the failure. The helpers are called as
 * plain functions of their arguments, so the tests need no setup and no set order.
 */
#include "stores/text.h"

#include <gtest/gtest.h>

namespace quorvix::stores {
namespace {

// Codes are matched exactly: upper case, one letter or three letters give an empty parameter, just
// as "us" and "gb" do.
TEST(LangParam, TableAndExactCodes) {
  struct Case {
    std::string_view country, param;
  } cases[] = {
      {"tr", "&lang=tr_tr"},
      {"de", "&lang=de_de"},
      {"at", "&lang=de_de"},
      {"fr", "&lang=fr_fr"},
      {"es", "&lang=es_es"},
      {"mx", "&lang=es_mx"},
      {"it", "&lang=it_it"},
      {"nl", "&lang=nl_nl"},
      {"jp", "&lang=ja_jp"},
      {"kr", "&lang=ko_kr"},
      {"cn", "&lang=zh_cn"},
      {"tw", "&lang=zh_tw"},
      {"br", "&lang=pt_br"},
      {"pt", "&lang=pt_pt"},
      {"ru", "&lang=ru_ru"},
      {"se", "&lang=sv_se"},
      {"no", "&lang=nb_no"},
      {"dk", "&lang=da_dk"},
      {"fi", "&lang=fi_fi"},
      {"pl", "&lang=pl_pl"},
      {"id", "&lang=id_id"},
      {"th", "&lang=th_th"},
      {"vn", "&lang=vi_vn"},
      {"gr", "&lang=el_gr"},
      {"cz", "&lang=cs_cz"},
      {"hu", "&lang=hu_hu"},
      {"ro", "&lang=ro_ro"},
      {"ua", "&lang=uk_ua"},
      {"us", ""},
      {"gb", ""},
      {"DE", ""},
      {"deu", ""},
      {"", ""},
      {"d", ""},
  };
  for (auto [country, param] : cases) EXPECT_EQ(lang_param(country), param) << country;
}

// Numeric references outside the table, and "&amp" without its semicolon, must stay as they are.
TEST(DecodeEntities, OnlyTheTableOnce) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"Tom &amp; Jerry", "Tom & Jerry"},
      {"&amp;quot;", "&quot;"},
      {"&amp;lt;b&amp;gt;", "&lt;b&gt;"},
      {"&lt;b&gt; &quot;x&quot; &#39;y&#39; &#34;z&#34; &apos;w&apos;", "<b> \"x\" 'y' \"z\" 'w'"},
      {"a&nbsp;b", "a b"},
      {"&#38; &#x27; &eacute; &amp", "&#38; &#x27; &eacute; &amp"},
      {"&&amp;&", "&&&"},
      {"", ""},
  };
  for (auto [in, out] : cases) EXPECT_EQ(decode_entities(in), out) << in;
}

TEST(FormEncode, WhatwgBytes) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"habit tracker", "habit+tracker"},
      {"a&b=c", "a%26b%3Dc"},
      {"*-._~!", "*-._%7E%21"},
      {"caf\xC3\xA9", "caf%C3%A9"},
      {"+/?#%", "%2B%2F%3F%23%25"},
      {"AZaz09", "AZaz09"},
      {"", ""},
  };
  for (auto [in, out] : cases) {
    EXPECT_EQ(form_encode(in), out) << in;
    // Decoding must give back the exact bytes, so each row tests both directions. The two bytes C3
    // A9 make two escapes and come back as two bytes.
    EXPECT_EQ(form_decode(out), in) << out;
  }
}

TEST(FormDecode, KeepsAPercentWithoutTwoHexDigits) {
  // "100%" and "%4" test the end of the text, where reading two more digits would run past it.
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"100%", "100%"}, {"%4", "%4"}, {"%zz", "%zz"}, {"%4a%4A", "JJ"}, {"a+b", "a b"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(form_decode(in), out) << in;
}

TEST(PictureUrls, TemplatesAndFinishedAddresses) {
  const std::string base = "https://is1-ssl.mzstatic.com/image/thumb/Purple/v4/ab/cd";
  // The rows with a trailing newline and with .gif must come back unchanged, as a size suffix
  // counts only at the very end and only for jpg, png and webp.
  struct Case {
    std::string in, icon, screenshot;
  } cases[] = {
      {base + "/{w}x{h}{c}.{f}", base + "/256x256bb.jpg", base + "/600x1300bb.jpg"},
      {base + "/{w}x{h}{c}.{f}?w={w}", base + "/256x256bb.jpg?w=256",
       base + "/600x1300bb.jpg?w=600"},
      {base + "/100x100bb.webp", base + "/256x256bb.jpg", base + "/600x1300bb.jpg"},
      {base + "/392x696w-75.png", base + "/256x256bb.jpg", base + "/600x1300bb.jpg"},
      {base + "/512x512.jpg", base + "/256x256bb.jpg", base + "/600x1300bb.jpg"},
      {base + "/icon.png", base + "/icon.png", base + "/icon.png"},
      {base + "/100x100bb.webp\n", base + "/100x100bb.webp\n", base + "/100x100bb.webp\n"},
      {base + "/100x100bb.gif", base + "/100x100bb.gif", base + "/100x100bb.gif"},
      {base + "/{w}x{c}.{f}", base + "/{w}x{c}.{f}", base + "/{w}x{c}.{f}"},  // no {w}x{h}
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(icon_url(c.in), c.icon) << c.in;
    EXPECT_EQ(screenshot_url(c.in), c.screenshot) << c.in;
  }
}

}  // namespace
}  // namespace quorvix::stores
