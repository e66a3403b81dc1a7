#pragma once
// A vendor library's functions are listed once, in a table macro of rows
//
//   X(id, method, symbol, R, params, args, missing)
//
// id: the function's value in the vendor's Fn enum; method: its name in our
// interface; symbol: the name the library exports; R, params (with names)
// and args: the call; missing: the answer when the library lacks it. From
// that one row follow the C declaration, the enum value and exported name,
// the interface's pure function, the overrides of the binding and of the
// simulated cameras, the library object's forwarder and the simulated
// library's export:
//
//   enum class AsiFn { ASI_FUNCTIONS(CAMERA_FN_ID) Count };
//   class AsiApi { ... ASI_FUNCTIONS(CAMERA_FN_PURE) };
//
// The expanding class names its enum `Fn` (CAMERA_FN_BIND, CAMERA_FN_FORWARD)
// and, for CAMERA_FN_EXPORT, the file defines `Sim()`, the object the
// exports call.

#define CAMERA_FN_ID(id, method, symbol, R, params, args, missing) id,
#define CAMERA_FN_SYMBOL(id, method, symbol, R, params, args, missing) #symbol,
#define CAMERA_FN_C_DECLARATION(id, method, symbol, R, params, args, missing) R symbol params;
#define CAMERA_FN_PURE(id, method, symbol, R, params, args, missing) virtual R method params = 0;
#define CAMERA_FN_OVERRIDE(id, method, symbol, R, params, args, missing) R method params override;

// The binding of a loaded library (a VendorBinding): the exported function,
// or the missing answer when the library lacks it.
#define CAMERA_FN_BIND(id, method, symbol, R, params, args, missing)                \
  R method params override {                                                        \
    if (auto call_ = this->template Symbol<R(*) params>(Fn::id)) return call_ args; \
    return missing;                                                                 \
  }

// The library object (a VendorLibrary): the loaded library's function once
// it is known to be there, else the answer for a library or function that
// is not there.
#define CAMERA_FN_FORWARD(id, method, symbol, R, params, args, missing) \
  R method params {                                                     \
    if (auto api_ = this->Bound(Fn::id)) return api_->method args;      \
    return this->Absent(Fn::id, static_cast<R>(missing));               \
  }

// A simulated library's exported function (the libraries build with hidden
// visibility).
#define CAMERA_SIM_EXPORT __attribute__((visibility("default")))

// The simulated library's export of the function.
#define CAMERA_FN_EXPORT(id, method, symbol, R, params, args, missing) \
  CAMERA_SIM_EXPORT R symbol params {                                  \
    return Sim().method args;                                          \
  }
