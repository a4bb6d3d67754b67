// The client's application context, built once for the tests of this folder.
#pragma once

#include "app/src/context/generated_context.h"

namespace client_kavo_lib::testing {

inline const shell::ApplicationContext& client_context() {
    static const shell::ApplicationContext context = generated_context(PageAssetTable());
    return context;
}

}  // namespace client_kavo_lib::testing
