// The manual against the program: every message has its page, every link
// and every window's page exists, the search finds the pages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "help/MessageScan.h"
#include "windows/HelpPages.h"

namespace zr3::help {
namespace {

namespace fs = std::filesystem;
const fs::path kSource = fs::path(ZR3_SOURCE_DIR) / "src";
const fs::path kPages = kSource / "resources" / "help";

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<fs::path> Pages() {
  std::vector<fs::path> pages;
  for (const auto& e : fs::directory_iterator(kPages))
    if (e.path().extension() == ".htm") pages.push_back(e.path());
  std::sort(pages.begin(), pages.end());
  return pages;
}

// A new message needs its entry on one of the message pages
// (src/resources/help/messages-*.htm):
//   <dt class="msg">Текст сообщения с <var>значением</var>!</dt>
//   <dd><p><b>Причина.</b> ... <p><b>Что делать.</b> ...</dd>
// A text the scan takes for a message but the operator never sees goes to
// tests/help/not-messages.txt instead.
TEST(HelpManual, EveryMessageOfTheProgramHasItsPage) {
  std::vector<std::string> manual;
  for (const auto& p : Pages())
    if (p.filename().string().rfind("messages", 0) == 0) {
      auto m = ManualMessages(ReadAll(p));
      manual.insert(manual.end(), m.begin(), m.end());
    }
  ASSERT_FALSE(manual.empty());
  std::set<std::string> ignored;
  {
    std::istringstream in(ReadAll(fs::path(ZR3_SOURCE_DIR) / "tests/help/not-messages.txt"));
    for (std::string l; std::getline(in, l);)
      if (!l.empty() && l[0] != '#') ignored.insert(l);
  }
  std::set<std::string> reported;
  std::string missing;
  for (const auto& t : ScanSourceTree(kSource)) {
    if (t.file.rfind("src/resources", 0) == 0) continue;
    if (ignored.count(t.text) || Covered(t.text, manual) || !reported.insert(t.text).second)
      continue;
    missing += "  " + t.file + ":" + std::to_string(t.line) + ": " + t.text + "\n";
  }
  EXPECT_TRUE(missing.empty()) << "Messages without an entry on a message page of the manual "
                                  "(src/resources/help/messages-*.htm, <dt class=\"msg\">):\n"
                               << missing;
}

TEST(HelpManual, ScanTakesTheMessagesOfTheSource) {
  struct Case {
    const char* code;
    std::vector<std::string> texts;
  } cases[] = {
      {"Fail(\"Не найдено \" \"ни одной записи!\");", {"Не найдено ни одной записи!"}},
      {"x = \"Файл \\\"%s\\\" не найден!\\r\\n\";", {"Файл \"%s\" не найден!"}},
      {"// \"Комментарий с восклицанием!\"\nint a;", {}},
      {"/* \"Тоже комментарий!\" */ int b;", {}},
      {"label->setText(\"Серийный номер\");", {}},
      {"*error = \"каталог не найден\";", {"каталог не найден"}},
      {"ShowAppMessageBox(\"Файл \" + name + \" не найден!\", \"Информация\", 0x40);",
       {"не найден!"}},
      {"char c = '\"'; auto s = \"Готово?\";", {"Готово?"}},
      {"int n = 1'000; auto s = \"Повторите попытку!\";", {"Повторите попытку!"}},
      {"auto s = R\"(Сырой текст!)\";", {"Сырой текст!"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& t : ScanSource("x.cpp", c.code)) got.push_back(t.text);
    EXPECT_EQ(got, c.texts) << c.code;
  }
}

TEST(HelpManual, ManualTextCoversTheProgramText) {
  const auto manual = ManualMessages(
      "<dl><dt class=\"msg\">Указанная папка «<var>папка</var>» не найдена!</dt><dd>…</dd>"
      "<dt class=\"msg\">Прибор не отвечает на запросы. Выполнено <var>N</var> попыток!</dt>"
      "</dl><p>Невозможно открыть базу данных!</p>");
  struct Case {
    const char* text;
    bool covered;
  } cases[] = {
      {"Указанная папка \"%s\" не найдена!", true},
      {"не найдена!", true},
      {"Прибор не отвечает на запросы. Выполнено %d попыток!", true},
      {"Прибор не отвечает на запросы. Выполнено %d попыток", true},
      {"Прибор не отвечает на запросы!", false},   // another text
      {"попыток! Выполнено %d", false},            // pieces out of order
      {"Невозможно открыть базу данных!", false},  // not a message entry
      {"Указанный файл \"%s\" не найден!", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Covered(c.text, manual), c.covered) << c.text;
}

TEST(HelpManual, EveryLinkAndEveryWindowPageExists) {
  std::map<std::string, std::set<std::string>> anchors;
  for (const auto& p : Pages()) {
    const std::string html = ReadAll(p);
    static const std::regex id(R"re(\b(?:id|name)="([^"]+)")re");
    auto& a = anchors[p.filename().string()];
    for (auto it = std::sregex_iterator(html.begin(), html.end(), id); it != std::sregex_iterator();
         ++it)
      a.insert((*it)[1].str());
  }
  ASSERT_TRUE(anchors.count("index.htm"));
  ASSERT_TRUE(anchors.count("terms.htm"));
  auto check = [&](const std::string& from, const std::string& link) {
    const auto hash = link.find('#');
    const std::string file = hash == 0 ? from : link.substr(0, hash);
    if (!anchors.count(file)) return from + " -> " + link + ": no such page\n";
    if (hash != std::string::npos && !anchors[file].count(link.substr(hash + 1)))
      return from + " -> " + link + ": no such anchor\n";
    return std::string();
  };
  std::string broken;
  for (const auto& p : Pages()) {
    const std::string html = ReadAll(p);
    static const std::regex href(R"re(href="([^"]+)")re");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), href);
         it != std::sregex_iterator(); ++it) {
      const std::string link = (*it)[1].str();
      if (link.find(':') != std::string::npos || link.find(".css") != std::string::npos) continue;
      broken += check(p.filename().string(), link);
    }
  }
  for (const auto& w : HelpPages::WindowPages()) broken += check(w.window, w.page);
  EXPECT_TRUE(broken.empty()) << broken;
}

TEST(HelpManual, SearchFindsThePagesThatHoldEveryWord) {
  const fs::path built = fs::path(ZR3_BINARY_DIR) / "Service" / "help";
  ASSERT_TRUE(fs::exists(built / "index.htm"));
  const auto hits = HelpPages::Search(built, "ARSHIN_PARAMS.TXT ПОВЕРИТЕЛЯ");
  ASSERT_FALSE(hits.empty());
  bool passports = false;
  for (const auto& h : hits) passports |= h.file == "passports.htm";
  EXPECT_TRUE(passports);
  EXPECT_FALSE(hits.front().title.empty());
  EXPECT_TRUE(HelpPages::Search(built, "arshin_params.txt бессмыслицаъъъ").empty());
  EXPECT_TRUE(HelpPages::Search(built, "   ").empty());
}

// F1 on a message box opens the entry of that message, values filled in.
TEST(HelpManual, AShownMessageFindsItsEntry) {
  const fs::path built = fs::path(ZR3_BINARY_DIR) / "Service" / "help";
  struct Case {
    const char* shown;
    const char* file;
  } cases[] = {
      {"Файл базы данных /srv/поверка/PDB.sqlite не найден или отсутствует соединение!",
       "messages-results.htm"},
      {"Не найдено ни одного прибора, подключенного по интерфейсу USB!", "messages-run.htm"},
      // The specific entry wins over the general "Ошибка выполнения ...!".
      {"Ошибка выполнения CTransmitChanel::Connect!", "messages-device.htm"},
      {"Недопустимая версия встроенного ПО прибора (ПВ 2.05, АВ 5.02)!", "messages-run.htm"},
      {"Стенд ПЛН5 перестал отвечать (tcp:10.0.0.7:4001): нет ответа на команду после 5 попыток. "
       "Проверьте питание стенда и кабель.",
       "messages-stand.htm"},
      {"Текст, которого нет в справке", ""},
  };
  for (const Case& c : cases) {
    const auto e = HelpPages::FindMessage(built, c.shown);
    EXPECT_EQ(e.file, c.file) << c.shown;
    // The words marked on the page are where the message begins.
    if (*c.file) {
      EXPECT_FALSE(e.words.empty()) << c.shown;
      EXPECT_EQ(std::string(c.shown).rfind(e.words, 0), 0u) << c.shown << " / " << e.words;
    }
  }
  EXPECT_EQ(HelpPages::FindMessage(built, "Ошибка выполнения CTransmitChanel::Connect!").words,
            "Ошибка выполнения CTransmitChanel::Connect!");
}

// The README names every Debian package the set-up installs.
TEST(HelpManual, ReadmeNamesEveryPackageTheSetUpInstalls) {
  const std::string setup = ReadAll(fs::path(ZR3_SOURCE_DIR) / "scripts" / "setup.sh");
  const std::string readme = ReadAll(fs::path(ZR3_SOURCE_DIR) / "README.md");
  const auto from = setup.find("PACKAGES=(");
  ASSERT_NE(from, std::string::npos);
  const auto to = setup.find(')', from);
  std::istringstream list(setup.substr(from + 10, to - from - 10));
  int count = 0;
  for (std::string name; list >> name; ++count) {
    const std::string escaped = std::regex_replace(name, std::regex(R"([.+])"), R"(\$&)");
    const std::regex named(R"((^|[\s(;,]))" + escaped + R"(([,;.)\s]|$))");
    EXPECT_TRUE(std::regex_search(readme, named)) << name << " is not in README.md";
  }
  EXPECT_GT(count, 10);
}

}  // namespace
}  // namespace zr3::help
