#pragma once
// How the link layers report a failure through their owner: the line in the
// monitor first, then the message box with the caption "Информация".
#include <string>

#include "app/UserInterface.h"
#include "links/Link.h"

namespace zr3 {

inline constexpr const char* kLinkCaption = "Информация";

// Information icon: the channel, the socket and the mapped file.
inline void ReportInformation(ILinkOwner& owner, const std::string& text) {
  owner.Log(text);
  owner.Message(text, kLinkCaption, mb::kInformation);
}

// Warning icon: the modem dialogue.
inline void ReportWarning(ILinkOwner& owner, const std::string& text) {
  owner.Log(text);
  owner.Message(text, kLinkCaption, mb::kExclamation);
}

}  // namespace zr3
