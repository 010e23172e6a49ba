// Russian texts of errno values. No other dependency: the helper programs
// compile this file in as it is.
#include "app/SystemErrors.h"

#include <cerrno>
#include <cstdio>

namespace zr3 {

std::string SystemErrorText(int code) {
  // The operator reads Russian whatever the C library's language is.
  struct Text {
    int code;
    const char* text;
  };
  static const Text kTexts[] = {
      {EPERM, "Операция не разрешена"},
      {ENOENT, "Нет такого файла или каталога"},
      {ESRCH, "Нет такого процесса"},
      {EINTR, "Прерванный системный вызов"},
      {EIO, "Ошибка ввода-вывода"},
      {ENXIO, "Нет такого устройства или адреса"},
      {E2BIG, "Слишком длинный список аргументов"},
      {ENOEXEC, "Неверный формат исполняемого файла"},
      {EBADF, "Неверный дескриптор файла"},
      {ECHILD, "Нет дочерних процессов"},
      {EAGAIN, "Ресурс временно недоступен"},
      {ENOMEM, "Недостаточно памяти"},
      {EACCES, "Доступ запрещён"},
      {EFAULT, "Неверный адрес"},
      {EBUSY, "Устройство или ресурс занято"},
      {EEXIST, "Файл уже существует"},
      {EXDEV, "Ссылка между разными устройствами"},
      {ENODEV, "Нет такого устройства"},
      {ENOTDIR, "Это не каталог"},
      {EISDIR, "Это каталог"},
      {EINVAL, "Недопустимый аргумент"},
      {ENFILE, "Слишком много открытых файлов в системе"},
      {EMFILE, "Слишком много открытых файлов"},
      {ENOTTY, "Неподходящий для устройства вызов"},
      {ETXTBSY, "Текстовый файл занят"},
      {EFBIG, "Файл слишком велик"},
      {ENOSPC, "Нет места на устройстве"},
      {ESPIPE, "Недопустимое позиционирование"},
      {EROFS, "Файловая система только для чтения"},
      {EMLINK, "Слишком много ссылок"},
      {EPIPE, "Обрыв канала"},
      {ERANGE, "Результат вне допустимого диапазона"},
      {EDEADLK, "Обнаружена взаимная блокировка"},
      {ENAMETOOLONG, "Слишком длинное имя файла"},
      {ENOLCK, "Нет доступных блокировок"},
      {ENOSYS, "Функция не реализована"},
      {ENOTEMPTY, "Каталог не пуст"},
      {ELOOP, "Слишком много символических ссылок"},
      {ENOTSOCK, "Это не сокет"},
      {EADDRINUSE, "Адрес уже используется"},
      {EADDRNOTAVAIL, "Адрес недоступен"},
      {ENETDOWN, "Сеть не работает"},
      {ENETUNREACH, "Сеть недоступна"},
      {ECONNABORTED, "Соединение прервано"},
      {ECONNRESET, "Соединение сброшено другой стороной"},
      {ENOBUFS, "Нет места в буфере"},
      {EISCONN, "Соединение уже установлено"},
      {ENOTCONN, "Нет соединения"},
      {ETIMEDOUT, "Время ожидания соединения истекло"},
      {ECONNREFUSED, "В соединении отказано"},
      {EHOSTDOWN, "Узел не работает"},
      {EHOSTUNREACH, "Нет маршрута до узла"},
      {EALREADY, "Операция уже выполняется"},
      {EINPROGRESS, "Операция выполняется"},
      {ESTALE, "Устаревший дескриптор файла"},
      {EDQUOT, "Превышена дисковая квота"},
      {ECANCELED, "Операция отменена"},
      {EOVERFLOW, "Значение слишком велико для типа данных"},
      {ENOTSUP, "Операция не поддерживается"},
      {EPROTO, "Ошибка протокола"},
      {ENOMEDIUM, "Носитель не найден"},
      {EILSEQ, "Недопустимая последовательность байтов"},
  };
  for (const Text& t : kTexts)
    if (t.code == code) return t.text;
  return "системная ошибка " + std::to_string(code);
}

}  // namespace zr3
