#include "links/LinkErrors.h"

namespace zr3 {

std::string LinkErrorText(LinkError code) {
  switch (code) {
    case LinkError::kChannelConnect: return "Ошибка выполнения CTransmitChanel::Connect!";
    case LinkError::kChannelDisconnect: return "Ошибка выполнения CTransmitChanel::Disconnect!";
    case LinkError::kChannelPrepare:
      return "Ошибка выполнения CTransmitChanel::PrepareBufferByProtocol(4.1)!";
    case LinkError::kChannelWrite: return "Ошибка выполнения CTransmitChanel::WriteData!";
    case LinkError::kChannelRead: return "Ошибка выполнения CTransmitChanel::ReadData!\r\n";
    case LinkError::kChannelOverflow:
      return "Возможно переполнение буфера в CTransmitChanel::ReadData!\r\n";
    case LinkError::kPortNotReady:
      return "Последовательный порт не готов!Возможно, он занят другим приложением!";
    case LinkError::kPortOverflow: return "Переполнение буфера в CCommPortClass::ReadData!";
    case LinkError::kHidReportLength: return "return HID_DEVICE_ALREADY_OPENED";
    case LinkError::kHidOpen: return "Не удалось открыть USB соединение!!";
    case LinkError::kHidClose: return "Не удалось корректно закрыть USB соединение!!";
    case LinkError::kHidWrite: return "Не удалось записать данные в USB порт!";
    case LinkError::kSocketSendTimeout:
      return "sendto: Не удалось выполнить отправку данных за требуемое время!";
    case LinkError::kMapFileWrite: return "Ошибка выполнения CMapFile::WriteData!";
    case LinkError::kMapFileWriteOverflow: return "Переполнение буфера в CMapFile::WriteData!";
    case LinkError::kMapFileRead: return "Ошибка выполнения CMapFile::ReadData!";
    case LinkError::kMapFileReadOverflow: return "Переполнение буфера в CMapFile::ReadData!";
    default:
      // The reporting layer composes the text.
      return {};
  }
}

}  // namespace zr3
