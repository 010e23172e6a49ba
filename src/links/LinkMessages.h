#pragma once
// How the link layers report a failure through their owner: the line in the
// monitor first, then the failure (code and text) for the owner to show.
#include <string>

#include "links/Link.h"
#include "links/LinkErrors.h"

namespace zr3 {

inline void ReportFailure(ILinkOwner& owner, LinkError code, const std::string& text) {
  owner.Log(text);
  owner.OnLinkFailure({code, text});
}

// With the code's own text.
inline void ReportFailure(ILinkOwner& owner, LinkError code) {
  ReportFailure(owner, code, LinkErrorText(code));
}

}  // namespace zr3
