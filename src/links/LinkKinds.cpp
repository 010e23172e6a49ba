// The table of link kinds: how each kind is made and how its blocks are
// headed in the exchange monitor. Adding a kind is a new ILink class and
// one row here.
#include <cstdio>

#include "links/Link.h"
#include "links/MapFileLink.h"
#include "links/ModemLink.h"
#include "links/SerialLink.h"
#include "links/SocketLink.h"
#include "links/UsbHidLink.h"

namespace zr3 {
namespace {

using Maker = std::unique_ptr<ILink> (*)(LinkSettings&, ILinkOwner&);
// Writes the header of a block of `len` bytes into buf.
using Header = void (*)(const LinkSettings&, bool stand, bool transmitted, int len, char* buf,
                        size_t size);

void UsbHeader(const LinkSettings& s, bool stand, bool transmitted, int len, char* buf,
               size_t size) {
  if (stand)
    std::snprintf(buf, size, transmitted ? "(%.4d) USB%d Out" : "(%.4d) USB%d In ", len,
                  s.m_SerialPortNumber);
  else
    std::snprintf(buf, size, transmitted ? "(%.4d) USB Out" : "(%.4d) USB In ", len);
}

// Serves both the serial and the modem row, so a modem's blocks are headed COM as well; the stand
// flag changes nothing here.
void ComHeader(const LinkSettings& s, bool, bool transmitted, int len, char* buf, size_t size) {
  std::snprintf(buf, size, transmitted ? "(%.4d) COM%d Out" : "(%.4d) COM%d In ", len,
                s.m_SerialPortNumber);
}

void SocketHeader(const LinkSettings& s, bool, bool transmitted, int len, char* buf, size_t size) {
  const char* fmt = s.m_StreamFlag
                        ? (transmitted ? "(%.4d) TCP %s:%.5d Out" : "(%.4d) TCP %s:%.5d In ")
                        : (transmitted ? "(%.4d) UDP %s:%.5d Out" : "(%.4d) UDP %s:%.5d In ");
  std::snprintf(buf, size, fmt, len, s.m_Host.c_str(), static_cast<int>(s.m_Port));
}

void MapFileHeader(const LinkSettings& s, bool, bool transmitted, int len, char* buf, size_t size) {
  // Map numbers count from 0 in the settings and from 1 on screen, so number 0 shows as MAP1, as
  // in the link's connect error.
  std::snprintf(buf, size, transmitted ? "(%.4d) MAP%d Out" : "(%.4d) MAP%d In ", len,
                s.m_MapFileNumber + 1);
}

// Gives every link class a function of the one Maker signature, so the table can hold plain
// pointers.
template <class L>
std::unique_ptr<ILink> Make(LinkSettings& settings, ILinkOwner& owner) {
  return std::make_unique<L>(settings, owner);
}

struct Kind {
  int kind;
  Maker make;
  Header header;
};

const Kind kKinds[] = {
    {link::kUsbHid, &Make<UsbHidLink>, &UsbHeader},
    {link::kSerial, &Make<SerialLink>, &ComHeader},
    {link::kModem, &Make<ModemLink>, &ComHeader},
    {link::kSocket, &Make<SocketLink>, &SocketHeader},
    {link::kMapFile, &Make<MapFileLink>, &MapFileHeader},
};

// Searches by the kind field, so the order of rows is free; with a duplicate kind the first row
// would win.
const Kind* FindKind(int kind) {
  for (const Kind& k : kKinds)
    if (k.kind == kind) return &k;
  return nullptr;
}

}  // namespace

// The kind comes as an argument, while headers go by settings.m_LinkKind: keep the two equal, or
// blocks are headed as another kind.
std::unique_ptr<ILink> MakeLink(int kind, LinkSettings& settings, ILinkOwner& owner) {
  const Kind* k = FindKind(kind);
  return k ? k->make(settings, owner) : nullptr;
}

bool LinkExchangeHeader(const LinkSettings& settings, bool stand, bool transmitted, size_t n,
                        std::string* header) {
  const Kind* k = FindKind(settings.m_LinkKind);
  if (!k) {
    header->clear();
    return false;
  }
  char buf[160];
  // snprintf cuts a header with a very long host name to 159 characters and still terminates it.
  k->header(settings, stand, transmitted, static_cast<int>(n), buf, sizeof buf);
  *header = buf;
  return true;
}

}  // namespace zr3
