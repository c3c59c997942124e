/*
 * Checks how a translation table is found, read and installed, and how a language is chosen from
 * the system locale or guessed from a text's characters. The loading tests write small tables into
 * the translation folders, load them by code and then ask JUCE to translate a word. The installed
 * table belongs to the whole process, as do the locale variables, so the tests that change them
 * put them back. The folders must be created before a table is written. The detector tests need
 * neither files nor a fixture.
 */
#include "translations/LanguageDetector.h"
#include "translations/Translations.h"

#include "support/ScopedTempHome.h"
#include "userdata/ZibroPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace
{
// Builds the smallest useful table: the two header lines, a blank line and one entry. The
// translation goes between the quotes unescaped, so it must not contain a quote itself.
juce::String table (const char* translation)
{
    return juce::String ("language: German\ncountries: de\n\n\"Hello\" = \"") + translation + "\"\n";
}

// JUCE holds a null mapping while no table is installed, and translate() then returns its key
// unchanged.
bool installed() { return juce::LocalisedStrings::getCurrentMappings() != nullptr; }

// Each test starts and ends with no table installed.
struct TranslationsTest : ::testing::Test
{
    // The mapping is global to JUCE, so a table left by one test would otherwise still translate
    // in the next. Setting a new mapping also deletes the old one.
    void SetUp() override { juce::LocalisedStrings::setCurrentMappings (nullptr); }
    void TearDown() override { juce::LocalisedStrings::setCurrentMappings (nullptr); }
    zibrotest::ScopedTempHome home;
};

TEST_F (TranslationsTest, TheTenLanguagesInMenuOrder)
{
    // Kept as a reference, not a copy, so that the last check can compare addresses.
    const auto& list = Translations::getAvailableLanguages();
    ASSERT_EQ (list.size(), 10u);
    juce::StringArray codes;
    for (const auto& l : list)
        codes.add (l.code);
    EXPECT_EQ (codes.joinIntoString (" "), juce::String ("en ja zh ko es fr de pt ru it"));
    EXPECT_EQ (list[1].nativeName, juce::String::fromUTF8 ("日本語"));
    EXPECT_EQ (list[4].nativeName, juce::String::fromUTF8 ("Español"));
    EXPECT_EQ (list[8].englishName, juce::String ("Russian"));
    EXPECT_EQ (&Translations::getAvailableLanguages(), &list) << "one list for the process";
}

TEST_F (TranslationsTest, LoadingFromTheUserFolder)
{
    Translations::ensureTranslationsDirectory();
    const auto userDir = Translations::getTranslationsDir();
    EXPECT_EQ (userDir, ZibroPaths::getConfigDirectory().getChildFile ("translations"));
    EXPECT_TRUE (userDir.isDirectory());
    EXPECT_TRUE (Translations::getApplicationTranslationsDir().isDirectory());

    ASSERT_TRUE (userDir.getChildFile ("fr.txt").replaceWithText (table ("Bonjour")));
    Translations::loadLanguage ("fr");
    ASSERT_TRUE (installed());
    EXPECT_EQ (juce::translate ("Hello"), juce::String ("Bonjour"));
    EXPECT_EQ (juce::translate ("HELLO"), juce::String ("Bonjour")) << "keys ignore case";
    EXPECT_EQ (juce::translate ("Goodbye"), juce::String ("Goodbye"));

    // Each of these leaves the English texts.
    ASSERT_TRUE (userDir.getChildFile ("es.txt").replaceWithText (""));
    // A valid table one level above the folder: if "../x" were followed as a path, it would load
    // and the check below would fail.
    ASSERT_TRUE (userDir.getParentDirectory().getChildFile ("x.txt").replaceWithText (table ("escaped")));
    // The codes cover English itself, no code, a language with no table written here, an empty
    // table, and names that are not plain codes. "fr/../fr" and "fr.txt" both resemble the French
    // file that does exist, so they must be turned down by their form.
    for (const char* code : { "en", "", "it", "es", "../x", "fr/../fr", "fr.txt", "f r" })
    {
        // French is installed again before each code. A load that finds nothing must therefore
        // remove the current table, not merely fail to install one.
        Translations::loadLanguage ("fr");
        ASSERT_TRUE (installed());
        Translations::loadLanguage (code);
        EXPECT_FALSE (installed()) << code;
        EXPECT_EQ (juce::translate ("Hello"), juce::String ("Hello")) << code;
    }
}

// A table is outside text: one that ends inside a UTF-8 sequence loads (as
// Windows-1252, the way JUCE reads text that is not UTF-8), and a UTF-16 one
// keeps its characters beyond the first plane whole (JUCE wrote each half of
// a surrogate pair as its own, invalid, sequence).
TEST_F (TranslationsTest, TablesAreReadAsCheckedText)
{
    Translations::ensureTranslationsDirectory();
    const auto userDir = Translations::getTranslationsDir();
    const auto cut = userDir.getChildFile ("fr.txt");
    ASSERT_TRUE (cut.replaceWithText (table ("Bonjour")));
    // The length of 11 is nine bytes for the key, the equals sign and the opening quote, plus two
    // bytes of a three-byte UTF-8 sequence whose last byte is absent.
    ASSERT_TRUE (cut.appendData ("\"Bye\" = \"\xE2\x82", 11));
    Translations::loadLanguage ("fr");
    ASSERT_TRUE (installed());
    EXPECT_EQ (juce::translate ("Hello"), juce::String ("Bonjour"));
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (juce::translate ("Bye").toRawUTF8(), 1 << 20));

    // Starts with the little-endian byte order mark. The loop then widens each character with a
    // zero byte, which is right only because the table text is ASCII.
    std::string utf16 = "\xFF\xFE";
    for (const char c : table ("Bonjour ").toStdString())
        utf16 += std::string ({ c, '\0' });
    // The last two characters take two bytes each, so size - 4 is just before the closing quote.
    // The inserted units D83D and DE35 form one surrogate pair, U+1F635, which is F0 9F 98 B5 in
    // UTF-8.
    utf16.insert (utf16.size() - 4, std::string ("\x3D\xD8\x35\xDE", 4)); // before the closing quote and newline
    ASSERT_TRUE (userDir.getChildFile ("de.txt").replaceWithData (utf16.data(), utf16.size()));
    Translations::loadLanguage ("de");
    ASSERT_TRUE (installed());
    EXPECT_EQ (std::string (juce::translate ("Hello").toRawUTF8()), "Bonjour \xF0\x9F\x98\xB5");
}

// A table shipped beside the program wins over the user's own.
TEST_F (TranslationsTest, TheProgramsFolderComesFirst)
{
    // The program's folder is shared by every test process: a language no
    // other test loads.
    Translations::ensureTranslationsDirectory();
    const auto besideProgram = Translations::getApplicationTranslationsDir().getChildFile ("nl.txt");
    if (! besideProgram.replaceWithText (table ("Hallo vom Programm")))
        GTEST_SKIP() << "the program's folder is not writable here";
    // Deletes the shared file on every way out of the test, including the early return of a failed
    // ASSERT, so that no other run finds it.
    struct Remove
    {
        juce::File f;
        ~Remove() { f.deleteFile(); }
    } remove { besideProgram };

    // Both folders now hold a table for the same code with different texts, so the translation
    // shows which one was read.
    ASSERT_TRUE (Translations::getTranslationsDir().getChildFile ("nl.txt").replaceWithText (table ("Hallo vom Nutzer")));
    Translations::loadLanguage ("nl");
    EXPECT_EQ (juce::translate ("Hello"), juce::String ("Hallo vom Programm"));

    // The loaded table stays in memory after its file is gone, so the language has to be loaded
    // again to fall back to the user's folder.
    besideProgram.deleteFile();
    Translations::loadLanguage ("nl");
    EXPECT_EQ (juce::translate ("Hello"), juce::String ("Hallo vom Nutzer"));
}

TEST_F (TranslationsTest, SystemLanguage)
{
    // Only the language part counts, in any case: "DE_de" gives "de". A language that is not
    // offered, such as Swedish, and names that hold no language give "en".
    struct Case
    {
        const char* locale;
        const char* code;
    } cases[] = {
        { "pt_BR", "pt" }, { "pt_BR.UTF-8", "pt" }, { "sv_SE", "en" }, { "DE_de", "de" }, { "ja", "ja" },
        { "C", "en" },     { "POSIX", "en" },       { "", "en" },      { "z", "en" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Translations::languageForLocale (c.locale), juce::String (c.code)) << c.locale;

    // The message locale decides: LC_ALL, then LC_MESSAGES, then LANG.
    struct Saved
    {
        const char* name;
        // An empty optional means the variable was unset, which differs from set to an empty
        // string; the restore at the end needs to tell them apart.
        std::optional<std::string> value;
    };
    Saved saved[] = { { "LC_ALL", {} }, { "LC_MESSAGES", {} }, { "LANG", {} } };
    for (auto& s : saved)
        if (const char* v = std::getenv (s.name))
            s.value = v;

    ::unsetenv ("LC_ALL");
    ::setenv ("LC_MESSAGES", "ru_RU.UTF-8", 1);
    ::setenv ("LANG", "ko_KR.UTF-8", 1);
    // Only non-fatal checks stand between saving and restoring. A fatal one would return early and
    // leave the changed locale to later tests.
    EXPECT_EQ (Translations::detectSystemLanguage(), juce::String ("ru"));
    ::setenv ("LC_ALL", "it_IT", 1);
    EXPECT_EQ (Translations::detectSystemLanguage(), juce::String ("it"));
    ::unsetenv ("LC_ALL");
    ::unsetenv ("LC_MESSAGES");
    EXPECT_EQ (Translations::detectSystemLanguage(), juce::String ("ko"));
    ::unsetenv ("LANG");
    EXPECT_EQ (Translations::detectSystemLanguage(), juce::String ("en"));

    for (const auto& s : saved)
    {
        if (s.value)
            ::setenv (s.name, s.value->c_str(), 1);
        else
            ::unsetenv (s.name);
    }
}

TEST (LanguageDetector, GuessesFromTheScripts)
{
    // Kana decide for Japanese even beside ideographs, while ideographs alone mean Chinese.
    // Cyrillic loses to more Latin: 6 letters against 10 in the mixed line. Latin-script languages
    // are not told apart, so Spanish and French give "en".
    struct Case
    {
        const char* text;
        const char* language;
    } cases[] = {
        { "", "en" },
        { "123 4.5, !?", "en" },
        { "사랑abc", "ko" },          // 2 >= 5 / 2
        { "사abcde", "en" },          // 1 < 6 / 2
        { "桜さくら", "ja" },
        { "桜カ", "ja" },
        { "東京都", "zh" },
        { "東京 ab", "zh" },          // ideographs >= Latin
        { "東 abc", "en" },
        { "привет", "ru" },
        { "hello привет world", "en" },
        { "¿Dónde está el niño? Mañana", "en" },
        { "Ça va très bien", "en" },
        { "\xf0\xa0\x80\x80", "zh" }, // U+20000, outside the basic plane
        { "ㄱㄴ", "ko" },             // compatibility jamo
        { "ﾊﾞ", "ja" },               // half-width katakana
        { "ἀλφα", "en" },             // Greek counts nothing
    };
    for (const auto& c : cases)
        EXPECT_EQ (LanguageDetector::detectLanguage (juce::String::fromUTF8 (c.text)), juce::String (c.language))
            << c.text;
    EXPECT_EQ (juce::String (LanguageDetector::kAuto), juce::String ("auto"));
}

TEST (LanguageDetector, CharacterClassBoundaries)
{
    using D = LanguageDetector;
    struct Case
    {
        bool (*test) (juce::juce_wchar) noexcept;
        // The first values sit mostly on the edges of the accepted ranges, and those in outside
        // just beyond an edge or in a gap between two ranges.
        juce::juce_wchar inside[4];
        juce::juce_wchar outside[2];
    } cases[] = {
        { &D::isCJKIdeograph, { 0x4E00, 0x9FFF, 0x3400, 0x2A6DF }, { 0x4DC0, 0x2A6E0 } },
        { &D::isHiragana, { 0x3040, 0x309F, 0x3042, 0x3093 }, { 0x303F, 0x30A0 } },
        { &D::isKatakana, { 0x30A0, 0x31F0, 0xFF65, 0xFF9F }, { 0x3100, 0xFFA0 } },
        { &D::isHangul, { 0x1100, 0xAC00, 0xD7FF, 0xA97F }, { 0x1200, 0xA980 } },
        { &D::isCyrillic, { 0x0400, 0x052F, 0x0416, 0x0500 }, { 0x03FF, 0x0530 } },
        { &D::isLatin, { 'A', 'z', 0x00C0, 0x024F }, { '@', 0x0250 } },
    };
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        for (auto c : cases[i].inside)
            EXPECT_TRUE (cases[i].test (c)) << i << " " << (int) c;
        for (auto c : cases[i].outside)
            EXPECT_FALSE (cases[i].test (c)) << i << " " << (int) c;
    }
}
} // namespace
