/*
 * Holds two fixed tables of status texts, English and Russian, and the formatters that put numbers
 * into them. texts() chooses one table by its flag. Most formatters append an index, a count or a
 * percentage to a prefix from the table. checkFailed and sums use isEnglish to choose a whole
 * sentence, because the word order differs between the languages.
 */
#include "flasher/texts.hpp"

#include <cstdio>

namespace flasher {

namespace {

// Designated initializers have to follow the order in which Texts declares its members. The
// prefixes loadingFlasher, erasing, flashing and verifying end in a space so that a number can
// follow them directly.
const Texts kEnglish{
    .openingPort = "Opening port...",
    .portError = "Port error!",
    .portOpened = "Port opened!",
    .connectPhone = "Connect your phone...",
    .phoneConnected = "Phone connected",
    .loadingFlasher = "Loading flasher... ",
    .loaderComplete = "Flasher loading complete!",
    .fileNotFound = "File not found!",
    .erasing = "Erasing ",
    .flashing = "Flashing ",
    .done = "Done!",
    .checking = "Checking the phone...",
    .verifying = "Verifying ",
    .noAnswer = "No answer from the phone!",
    .wrongAnswer = "Wrong answer from the phone!",
    .eraseError = "Erase error!",
    .lineLost = "Connection lost!",
    .fileReadError = "File read error!",
    .fileTooLarge = "File too large!",
    .wrongAddress = "Wrong address!",
    .loaderDamaged = "Flasher file damaged!",
    .refused = "The phone refused!",
    .phoneSays = "Phone: ",
    .notThisPhone = "Wrong phone: nothing written!",
    .differsFrom = " differs from ",
    .isEnglish = true,
};

const Texts kRussian{
    .openingPort = "Открытие порта...",
    .portError = "Ошибка открытия порта!",
    .portOpened = "Порт открыт!",
    .connectPhone = "Подключите телефон...",
    .phoneConnected = "Телефон подключен!",
    .loadingFlasher = "Загрузка флешера... ",
    .loaderComplete = "Загрузка флешера завершена!",
    .fileNotFound = "Файл не найден!",
    .erasing = "Стирание ",
    .flashing = "Прошивка ",
    .done = "Готово!",
    .checking = "Проверка телефона...",
    .verifying = "Проверка ",
    .noAnswer = "Телефон не отвечает!",
    .wrongAnswer = "Неверный ответ телефона!",
    .eraseError = "Ошибка стирания!",
    .lineLost = "Связь потеряна!",
    .fileReadError = "Ошибка чтения файла!",
    .fileTooLarge = "Файл слишком большой!",
    .wrongAddress = "Неверный адрес!",
    .loaderDamaged = "Файл флешера повреждён!",
    .refused = "Телефон отказал!",
    .phoneSays = "Телефон: ",
    .notThisPhone = "Не тот телефон: ничего не записано!",
    .differsFrom = " отличается от ",
    .isEnglish = false,
};

}  // namespace

// For example, loading(42) gives "Loading flasher... 42%".
std::string Texts::loading(int percent) const {
    return loadingFlasher + std::to_string(percent) + "%";
}

// For example, erase(2, 3) gives "Erasing 2[3]", which is file 2 of 3.
std::string Texts::erase(int index, int count) const {
    return erasing + std::to_string(index) + "[" + std::to_string(count) + "]";
}

// For example, flash(2, 3, 50) gives "Flashing 2[3]... 50%".
std::string Texts::flash(int index, int count, int percent) const {
    return flashing + std::to_string(index) + "[" + std::to_string(count) + "]... " +
           std::to_string(percent) + "%";
}

std::string Texts::verify(int index, int count) const {
    return verifying + std::to_string(index) + "[" + std::to_string(count) + "]";
}

std::string Texts::checkFailed(int index, int count) const {
    // For example, checkFailed(2, 3) in English gives "Check failed: file 2 of 3 differs!".
    const std::string i = std::to_string(index), n = std::to_string(count);
    return isEnglish ? "Check failed: file " + i + " of " + n + " differs!"
                     : "Проверка: файл " + i + " из " + n + " не совпал!";
}

std::string Texts::sums(std::uint32_t phoneSum, std::uint16_t phoneCrc, std::uint32_t fileSum,
                        std::uint16_t fileCrc) const {
    char text[128];
    // %08X and %04X pad with zeros, so a phone sum of 0x1234 is shown as 0x00001234. snprintf cuts
    // off any text longer than the buffer.
    std::snprintf(text, sizeof text, isEnglish ? "Phone 0x%08X/0x%04X, file 0x%08X/0x%04X"
                                               : "Телефон 0x%08X/0x%04X, файл 0x%08X/0x%04X",
                  static_cast<unsigned>(phoneSum), static_cast<unsigned>(phoneCrc), static_cast<unsigned>(fileSum),
                  static_cast<unsigned>(fileCrc));
    return text;
}

// Returns a reference to a static table, which lives as long as the program does.
const Texts& texts(bool inEnglish) { return inEnglish ? kEnglish : kRussian; }

}  // namespace flasher
