// The text form of an Error record, as scripts print it in their logs.
#include "core/Error.h"

#include <fmt/format.h>

std::string Error::ToString() {
  if (!m_description) m_description = std::string();
  return fmt::format("[Domain: {} NativeCode: {} Code: {} Description: {}]", m_domain, m_nativeCode, m_code,
                     *m_description);
}
