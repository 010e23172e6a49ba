#include "app/FirstStartSettings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "app/Cp1251.h"
#include "app/Settings.h"

namespace zr3 {

namespace {

class Writer {
 public:
  void Section(const char* name, const char* comment = nullptr) {
    // Blank line between blocks; only a section opened on an empty text goes without it.
    if (!text_.empty()) text_ += "\r\n";
    if (comment) Comment(comment);
    text_ += std::string("[") + name + "]\r\n";
  }
  // c must be a single line: text after a line break would lose the leading ';' and could be read
  // as a key.
  void Comment(const std::string& c) { text_ += "; " + c + "\r\n"; }
  void Key(const IntSetting& s, const char* comment) {
    Comment(comment);
    // The default is written as a live value, so changing s.def later does not affect files
    // already created.
    text_ += std::string(s.key) + "=" + std::to_string(s.def) + "\r\n";
  }
  void Key(const StringSetting& s, const char* comment) {
    Comment(comment);
    // An empty default still leaves "key=", which the profile store finds as an empty string
    // instead of falling back to the caller's default.
    text_ += std::string(s.key) + "=" + s.def + "\r\n";
  }
  void Raw(const std::string& key, const std::string& value, const char* comment) {
    Comment(comment);
    text_ += key + "=" + value + "\r\n";
  }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace

std::string FirstStartSettingsText() {
  using namespace settings;
  Writer w;
  w.Comment("Настройки ZR3 Vestora. Строки с «;» - комментарии; значения по умолчанию.");
  w.Comment("Кодировка файла Windows-1251 (файл в UTF-8 тоже читается).");
  w.Section(kSecSettings);
  w.Key(kUseWorkFolder, "1: протоколы (Report.htm) в каталоге программы; 0: в WorkFolderPath");
  w.Key(kWorkFolderPath, "каталог протоколов при UseWorkFolder=0");
  w.Key(kUseWorkFolderDb,
        "1: файл результатов PDB.sqlite в каталоге программы; 0: в WorkFolderPathDb");
  w.Key(kWorkFolderPathDb, "каталог файла результатов при UseWorkFolderDb=0");
  w.Key(kUseRostestHeader,
        "1: протоколы с шапкой (перечень оборудования) из файла PathVestoraConditions");
  w.Key(kPathVestoraConditions, "файл шапки протокола (INI, секции Conditions\\Line1..Line4)");
  w.Key(kCheckKalibrEnable, "1: не поверять прибор с незапрещённой калибровкой");
  w.Key(kManufacturer, "изготовитель в записи: 1 - VUD (40312-11), иначе KELVORAN (61127-17)");
  w.Key(kUseBarCodeScanner,
        "1: серийный номер со сканера штрихкода (через 1 с после ввода); 0: по Enter");
  w.Key(kDefaultEngineer, "инженер, записываемый в старые записи без инженера");

  w.Section(kSecCommon);
  w.Key(kComPln5, "номер COM-порта стенда ПЛН5; -1 - не выбран");
  w.Key(kPoveritelFamily, "выбранный поверитель (фамилия и инициалы)");

  w.Section(kSecPorts, "Путь устройства COM-порта n (без ключа: /dev/ttyS<n-1>), например:");
  w.Comment("COM1=/dev/ttyUSB0");

  w.Section(kSecExternalConditions, "Условия поверки (число с точкой или запятой); пусто или вне");
  w.Comment("пределов - значение по умолчанию.");
  w.Key(kExtTemperature, "температура воздуха, гр.С: 18..28, по умолчанию 24.2");
  w.Key(kExtPressure, "атмосферное давление, кПа: 84..106.7, по умолчанию 101.99");
  w.Key(kExtHumidity, "относительная влажность, %: 50..80, по умолчанию 51.2");

  w.Section(kSecScreenMainDialog,
            "Положение окон записывает программа (44 байта, шестнадцатеричный текст).");
  w.Comment("Position=");
  w.Section(kSecScreenSettingsDialog);
  w.Comment("Position=");
  w.Section(kSecScreenIoMonitor);
  w.Comment("Position=");
  w.Section(kSecViewIoMonitor);
  w.Key(kIoMonitorShow, "1: окно монитора обмена открыто");
  w.Section(kSecScreenReportProperties);
  w.Comment("Position3=");
  w.Key(kReportPropertiesManufacturer, "изготовитель, выбранный в окне данных протокола");
  w.Section(kSecViewReportProperties);
  w.Key(kReportPropertiesShow, "1: окно данных протокола открыто");

  w.Section(kSecArchReports, "Последний поиск в архиве (годы двумя цифрами).");
  w.Key(kArchSerial, "серийный номер");
  w.Key(kArchUseSerial, "1: искать по номеру");
  w.Key(kArchUseDates, "1: искать по датам");
  w.Key(kArchD1Day, "с даты: день");
  w.Key(kArchD1Mon, "с даты: месяц");
  w.Key(kArchD1Year, "с даты: год");
  w.Key(kArchD2Day, "по дату: день");
  w.Key(kArchD2Mon, "по дату: месяц");
  w.Key(kArchD2Year, "по дату: год");

  w.Section(kSecVestora, "Выбор в окне списка паспортов.");
  w.Key(kVestoraIsDublicate, "1: дубликат");
  w.Key(kVestoraCreatePassportsPdf, "1: PDF паспортов");
  w.Key(kVestoraCreateReportsPdf, "1: PDF протоколов");
  w.Key(kVestoraDay, "дата: день");
  w.Key(kVestoraMonth, "дата: месяц");
  w.Key(kVestoraYear, "дата: год");
  w.Key(kVestoraFamily, "поверитель");

  w.Section(kSecEngineer, "Инженер ОТК и дата в окне списка паспортов.");
  w.Key(kEngineerDay, "день");
  w.Key(kEngineerMonth, "месяц");
  w.Key(kEngineerYear, "год");
  w.Key(kEngineerFamily, "инженер");

  w.Section(kSecReportsVestora, "Выбор в окне списка протоколов.");
  w.Key(kReportsDay, "дата: день");
  w.Key(kReportsMonth, "дата: месяц");
  w.Key(kReportsYear, "дата: год");
  w.Key(kReportsChangeData, "1: изменить данные протоколов");
  w.Key(kReportsFamilyInd, "номер поверителя в списке");
  w.Key(kReportsManufacturer, "изготовитель: 0 или 1");
  w.Key(kReportsPeriodical, "1: периодическая поверка");

  w.Section(kSecFile);
  w.Key(kSaveReportPath, "последний каталог сохранённого протокола");
  return w.Text();
}

bool WriteFirstStartSettings(const std::filesystem::path& file) {
  std::error_code ec;
  if (std::filesystem::exists(file, ec)) return true;
  const std::string bytes = cp1251::FromUtf8(FirstStartSettingsText());
  // O_EXCL: a file that appeared meanwhile (a second program) is kept.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  // EEXIST counts as success because the file is there, though not written here; any other error,
  // such as a missing folder, gives false.
  if (fd < 0) return errno == EEXIST;
  size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    // write() may take fewer bytes than offered: with 5000 to write and 4096 taken, the next round
    // offers the remaining 904 from offset 4096.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      // Interrupted before any byte was written, so the same range is offered again.
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only at close, so this result counts too.
  if (::close(fd) != 0) ok = false;
  // A partial file would pass the existence test at the next start and never be completed. Only a
  // file created by this call can get here, since O_EXCL refuses an existing one.
  if (!ok) ::unlink(file.c_str());
  return ok;
}

}  // namespace zr3
