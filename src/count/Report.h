#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace count {

// One file of a job: the name its line shows, and its characters or why it has none (a line
// of the report's own, such as lines::kSkipped or a document's reason).
struct FileCount
{
    std::string shown;
    std::optional<std::int64_t> characters;
    std::string reason;
};

// The report's fixed lines.
namespace lines {
inline constexpr const char* kClipboard = "Буфер обмена.";
inline constexpr const char* kNoText = "Не содержит текст.";
inline constexpr const char* kFile = "Файл: ";
inline constexpr const char* kFound = "Найдено символов: ";
inline constexpr const char* kOneChar = "Стоимость одного символа: ";
inline constexpr const char* kRule = "-----";
inline constexpr const char* kTotal = "Итого: ";
inline constexpr const char* kCurrency = "р";
inline constexpr const char* kError = "Ошибка !";
// A job of several files: after each file's name, its count or one of these.
inline constexpr const char* kFiles = "Файлов: ";
inline constexpr const char* kSkipped = "Пропущен: не текст и не документ.";
inline constexpr const char* kArchiveInArchive = "Пропущен: архив в архиве.";
inline constexpr const char* kNoSuchFile = "Файл не найден.";
inline constexpr const char* kNoAccess = "Нет доступа к файлу.";
inline constexpr const char* kLinkLoop = "Символические ссылки ведут по кругу.";
inline constexpr const char* kIsFolder = "Это папка, а не файл.";
inline constexpr const char* kUnreadableFile = "Файл не удаётся прочесть.";
} // namespace lines

// What a run found, as numbers: each output (the report's lines, comma-separated values) is
// made from it, never read back from another. A part is set once the run has come to it, so
// a run that failed holds what it found before.
struct RunResult
{
    // The clipboard was counted, and it offered no text.
    bool clipboard = false;
    bool clipboardWithoutText = false;
    // The one file counted, by the name it was chosen by.
    std::optional<std::string> file;
    // The files of a job, in order, and how many of them were counted.
    std::vector<FileCount> files;
    std::optional<std::int64_t> filesCounted;
    // The characters found in all, and what they cost: one character's price, then the total.
    std::optional<std::int64_t> characters;
    std::optional<long double> pricePerCharacter;
    std::optional<long double> price;
    // Why a document could not be counted, where it says.
    std::string reason;
    // The run ended in an error, or missed a file of its job: the total is not whole.
    bool failed = false;
};

// Why a file of several could not be counted, as its line says: a document's reason, or the
// system's failure named.
std::string reasonOf(const std::exception& e);

// The report's line for each part, in the form the report shows it.
std::string fileCountLine(const FileCount& file);
std::string fileLine(std::string_view name);
std::string filesLine(std::int64_t files);
std::string foundLine(std::int64_t characters);
std::string pricePerCharacterLine(long double price, std::string_view decimal);
std::string priceLine(long double price, std::string_view decimal);

// The whole report of a result, line by line, as a run gives it to its window.
std::vector<std::string> reportLines(const RunResult& result, std::string_view decimal);

} // namespace count
