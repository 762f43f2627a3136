#include "flasher/texts.hpp"

namespace flasher {

namespace {

const Texts english{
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
    .noAnswer = "No answer from the phone!",
    .wrongAnswer = "Wrong answer from the phone!",
    .eraseError = "Erase error!",
    .lineLost = "Connection lost!",
    .fileReadError = "File read error!",
    .fileTooLarge = "File too large!",
    .wrongAddress = "Wrong address!",
    .loaderDamaged = "Flasher file damaged!",
};

const Texts russian{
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
    .noAnswer = "Телефон не отвечает!",
    .wrongAnswer = "Неверный ответ телефона!",
    .eraseError = "Ошибка стирания!",
    .lineLost = "Связь потеряна!",
    .fileReadError = "Ошибка чтения файла!",
    .fileTooLarge = "Файл слишком большой!",
    .wrongAddress = "Неверный адрес!",
    .loaderDamaged = "Файл флешера повреждён!",
};

}  // namespace

std::string Texts::loading(int percent) const {
    return loadingFlasher + std::to_string(percent) + "%";
}

std::string Texts::erase(int index, int count) const {
    return erasing + std::to_string(index) + "[" + std::to_string(count) + "]";
}

std::string Texts::flash(int index, int count, int percent) const {
    return flashing + std::to_string(index) + "[" + std::to_string(count) + "]... " +
           std::to_string(percent) + "%";
}

const Texts& texts(bool inEnglish) { return inEnglish ? english : russian; }

}  // namespace flasher
