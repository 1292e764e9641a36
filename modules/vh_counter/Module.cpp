#include "wv_sdk2/wv_entry.h"

class Module : public WVModule_base {
public:
  using WVModule_base::WVModule_base;
};

static constexpr WVIdentity kIdentity{"VE Zezevuz", "VE Zezevuz", "by Varnholt", false, 0};
WV_DELIVERABLE(Module, void, kIdentity)
