/*
 * Holds the build scripts, make rules, C headers, bridge source and icon of an FMU as compile-time
 * constants and hands them out through three accessors. The texts lean on each other by name: the
 * Unix script calls targets of fmu.mk, proxy.h pulls in the FMI headers and the generated
 * defines.h, and the bridge source calls what fmi.h declares. The C++ compiler sees nothing but
 * strings, so a file, macro or function renamed in one text and not in the others goes unnoticed
 * until an exported FMU is built. No text holds the FMU's name; it arrives as a script argument or
 * through FMU_NAME.
 */
#include "verifier/fmu_templates.h"

// The fixed files of an FMU folder, written unchanged by every export.

namespace {

// The text starts right after the opening parenthesis because "#!" must be the first two bytes of
// a script. The script works on the current folder, where NAME.c, the makefile and the headers
// lie. It turns uname output into the variables of fmu.mk: on 64-bit x86 Linux, `build_fmu pump`
// gives ARCH=linux64, suffix so and -fPIC, and so ../binaries/linux64/pump.so packed into
// pump.fmu. dirclean runs first and removes the whole ../binaries tree, so the archive holds the
// library of this one platform. Exit status 2 means wrong usage, 4 a missing source, and otherwise
// the status is that of make.
constexpr std::string_view build_fmu = R"fmu(#!/bin/sh
# Builds the FMU whose bridge source is $1.c into $1.fmu.
# Usage: build_fmu NAME

if [ "$#" -ne 1 ]; then
    echo "usage: $0 NAME (the FMU name, with NAME.c in this folder)" >&2
    exit 2
fi

base="$1"
if [ ! -f "$base.c" ]; then
    echo "$0: no such file: $base.c" >&2
    exit 4
fi

case "$(uname -s)" in
    CYGWIN*|MINGW*|MSYS*|Windows*) platform=win; suffix=dll ;;
    Darwin*) platform=darwin; suffix=dylib ;;
    *) platform=linux; suffix=so ;;
esac

case "$(uname -m)" in
    i?86|x86|armv7*|arm) bits=32 ;;
    *) bits=64 ;;
esac

cbitsflags="-fvisibility=hidden"
if [ "$bits" = "32" ]; then
    cbitsflags="$cbitsflags -m32"
fi
pic=""
if [ "$platform" = "linux" ]; then
    pic="-fPIC"
fi

make dirclean || exit 1
make "ARCH=$platform$bits" "CBITSFLAGS=$cbitsflags" "INCLUDE=-DFMI_COSIMULATION -I." "PIC=$pic" \
    "SHARED_LIBRARY_SUFFIX=$suffix" "$base.fmu"
)fmu";

// A raw string keeps the backslashes of paths such as fmu\binaries, which an ordinary literal
// would read as escapes. This script does not use make: it compiles, assembles a folder fmu and
// packs it by itself, so a change to the steps in fmu.mk may be needed here too. The Visual Studio
// variables are tried from VS140 down to VS90, and the first one defined wins. The compiler is set
// up for x86, which matches the output folder win32. Without 7z the script still ends normally and
// leaves the fmu folder unpacked. Exit status 2 is usage, 3 no compiler, 4 no source, 1 a failed
// build.
constexpr std::string_view build_fmu_bat = R"fmu(@echo off
rem Builds the FMU whose bridge source is %1.c into %1.fmu with a Microsoft C compiler.
rem Usage: build_fmu NAME

setlocal
if "%~1"=="" goto usage
if not "%~2"=="" goto usage
set "FMU_NAME=%~1"
if not exist "%FMU_NAME%.c" goto nosource

rem Find the compiler through the tools folder of an installed Visual Studio.
set "VSTOOLS="
if defined VS140COMNTOOLS set "VSTOOLS=%VS140COMNTOOLS%"
if not defined VSTOOLS if defined VS120COMNTOOLS set "VSTOOLS=%VS120COMNTOOLS%"
if not defined VSTOOLS if defined VS110COMNTOOLS set "VSTOOLS=%VS110COMNTOOLS%"
if not defined VSTOOLS if defined VS100COMNTOOLS set "VSTOOLS=%VS100COMNTOOLS%"
if not defined VSTOOLS if defined VS90COMNTOOLS set "VSTOOLS=%VS90COMNTOOLS%"
if not defined VSTOOLS goto nocompiler
call "%VSTOOLS%..\..\VC\vcvarsall.bat" x86
if errorlevel 1 goto nocompiler

rem Compile the bridge source into a DLL.
if exist fmu rd /s /q fmu
md fmu\binaries\win32
md fmu\sources
md fmu\documentation
cl /nologo /LD /DFMI_COSIMULATION /I. "%FMU_NAME%.c" /Fefmu\binaries\win32\%FMU_NAME%.dll /link /LIBPATH:"%ZORVEL_LIB_HOME%" zorvelfmi.lib
if errorlevel 1 goto failed
del /q fmu\binaries\win32\*.exp fmu\binaries\win32\*.lib 2>nul
del /q *.obj 2>nul

rem Assemble the FMU folder.
copy /y *.c fmu\sources >nul
copy /y *.h fmu\sources >nul
if exist ..\documentation copy /y ..\documentation\*.* fmu\documentation >nul
copy /y ..\modelDescription.xml fmu >nul
copy /y ..\model.png fmu >nul

rem Pack it when 7z is on the path.
where 7z >nul 2>nul
if errorlevel 1 goto nozip
if exist "%FMU_NAME%.fmu" del /q "%FMU_NAME%.fmu"
cd fmu
7z a -tzip "..\%FMU_NAME%.fmu" modelDescription.xml model.png binaries sources documentation >nul
cd ..
if errorlevel 1 goto failed
rd /s /q fmu
echo Built %FMU_NAME%.fmu
goto done

:nozip
echo 7z was not found on the path: the FMU is left unpacked in the folder fmu
goto done

:usage
echo usage: build_fmu NAME (the FMU name, with NAME.c in this folder)
exit /b 2

:nosource
echo no such file: %FMU_NAME%.c
exit /b 4

:nocompiler
echo No Microsoft C compiler found (none of VS90COMNTOOLS .. VS140COMNTOOLS is set)
exit /b 3

:failed
echo The FMU could not be built
exit /b 1

:done
endlocal
)fmu";

// The C interface between the bridge source and the runtime library. It includes no FMI header and
// spells its parameters in plain C types; these agree with the default platform types, where
// fmi2ValueReference is unsigned int, fmi2Real is double and fmi2Boolean is int, so the bridge can
// pass its arrays on without copying or casting them. Only the element counts are cast, from
// size_t to unsigned long. The bridge uses these names letter for letter, including the ones that
// begin with Zorvl and the pair ZorvelGetBool and ZorvelSetBoolean, so a name changed here must
// change there and in the library itself.
constexpr std::string_view fmi_h = R"fmu(#ifndef FMI_H
#define FMI_H

/* The runtime library (libzorvelfmi) that simulates the embedded model.
   Every FMI call of the FMU is forwarded to one of these functions;
   c is the instance handle that ZorvelInstantiate returned. */

typedef enum {
    zorvelOK,
    zorvelWarning,
    zorvelDiscard,
    zorvelError,
    zorvelFatal,
    zorvelPending
} zorvelStatus;

#ifdef __cplusplus
#define ZORVEL_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define ZORVEL_EXPORT
#endif

ZORVEL_EXPORT void* ZorvelInstantiate(const char* instanceName, int fmuType, const char* fmuResourceLocation,
                                      const char* fmuGUID, int visible, int loggingOn,
                                      const unsigned char* model, unsigned int modelLength,
                                      const unsigned char* bindings, unsigned int bindingsLength);
ZORVEL_EXPORT zorvelStatus ZorvelSetupExperiment(void* c, int toleranceDefined, double tolerance,
                                                 double startTime, int stopTimeDefined, double stopTime);
ZORVEL_EXPORT zorvelStatus ZorvelEnterInitializationMode(void* c);
ZORVEL_EXPORT zorvelStatus ZorvelExitInitializationMode(void* c);
ZORVEL_EXPORT zorvelStatus ZorvelTerminate(void* c);
ZORVEL_EXPORT zorvelStatus ZorvelReset(void* c);
ZORVEL_EXPORT zorvelStatus ZorvelFree(void* c);
ZORVEL_EXPORT zorvelStatus ZorvelDebug(void* c, int loggingOn, unsigned long nCategories, const char* const categories[]);

ZORVEL_EXPORT zorvelStatus ZorvelGetReal(void* c, const unsigned int vr[], unsigned long nvr, double value[]);
ZORVEL_EXPORT zorvelStatus ZorvelGetInteger(void* c, const unsigned int vr[], unsigned long nvr, int value[]);
ZORVEL_EXPORT zorvelStatus ZorvelGetBool(void* c, const unsigned int vr[], unsigned long nvr, int value[]);
ZORVEL_EXPORT zorvelStatus ZorvelGetString(void* c, const unsigned int vr[], unsigned long nvr, const char* value[]);
ZORVEL_EXPORT zorvelStatus ZorvelSetReal(void* c, const unsigned int vr[], unsigned long nvr, const double value[]);
ZORVEL_EXPORT zorvelStatus ZorvelSetInteger(void* c, const unsigned int vr[], unsigned long nvr, const int value[]);
ZORVEL_EXPORT zorvelStatus ZorvelSetBoolean(void* c, const unsigned int vr[], unsigned long nvr, const int value[]);
ZORVEL_EXPORT zorvelStatus ZorvelSetString(void* c, const unsigned int vr[], unsigned long nvr, const char* const value[]);

ZORVEL_EXPORT zorvelStatus ZorvelGetMaxStepSize(void* c, double* stepSize);
ZORVEL_EXPORT zorvelStatus ZorvlGetFMUState(void* c, void** state);
ZORVEL_EXPORT zorvelStatus ZorvlSetFMUstate(void* c, void* state);
ZORVEL_EXPORT zorvelStatus ZorvlFreeFMUstate(void* c, void** state);

ZORVEL_EXPORT zorvelStatus ZorvelStep(void* c, double currentCommunicationPoint, double communicationStepSize,
                                      int noSetFMUStatePriorToCurrentPoint);
ZORVEL_EXPORT zorvelStatus ZorvelRates(void* c, const unsigned int vr[], unsigned long nvr, const int order[],
                                       double value[]);
ZORVEL_EXPORT zorvelStatus ZorvelGetStatus(void* c, int kind, int* value);

#endif
)fmu";

// The typedefs ending in TYPE are function types, not pointers, so fmi2Functions.h can declare
// each function with one of them and a simulator can add a star to get a pointer. Because those
// declarations are visible in the bridge source, a definition there with other parameters fails to
// compile. The order of the enumerators is part of the binary interface: simulator and FMU are
// compiled apart and exchange only the numbers, such as 0 for fmi2OK and 3 for fmi2Error. The same
// holds for the struct layouts, which is why the pack push needs its matching pop before the
// header ends.
constexpr std::string_view fmi2FunctionTypes_h = R"fmu(#ifndef fmi2FunctionTypes_h
#define fmi2FunctionTypes_h

#include "fmi2TypesPlatform.h"

/* This header file defines the data and function types of the
   Functional Mock-up Interface 2.0 for Model Exchange and
   Co-Simulation. It must be used both by the model and by the
   simulation environment.

   The function types are used in fmi2Functions.h to declare the
   functions an FMU exports, and by a simulator to declare
   pointers to those functions when it loads an FMU at run time.

   This header file may be used freely; it is published with
   the FMI 2.0 standard under the 2-clause BSD license.
*/

#ifdef __cplusplus
extern "C" {
#endif

/* make sure all compiler use the same alignment policies for structures */
#if defined _MSC_VER || defined __GNUC__
#pragma pack(push,8)
#endif

/* Include stddef.h, in order that size_t etc. is defined */
#include <stddef.h>


/* Type definitions */
typedef enum {
    fmi2OK,
    fmi2Warning,
    fmi2Discard,
    fmi2Error,
    fmi2Fatal,
    fmi2Pending
} fmi2Status;

typedef enum {
    fmi2ModelExchange,
    fmi2CoSimulation
} fmi2Type;

typedef enum {
    fmi2DoStepStatus,
    fmi2PendingStatus,
    fmi2LastSuccessfulTime,
    fmi2Terminated
} fmi2StatusKind;

typedef void      (*fmi2CallbackLogger)        (fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String, ...);
typedef void*     (*fmi2CallbackAllocateMemory)(size_t, size_t);
typedef void      (*fmi2CallbackFreeMemory)    (void*);
typedef void      (*fmi2StepFinished)          (fmi2ComponentEnvironment, fmi2Status);

typedef struct {
   const fmi2CallbackLogger         logger;
   const fmi2CallbackAllocateMemory allocateMemory;
   const fmi2CallbackFreeMemory     freeMemory;
   const fmi2StepFinished           stepFinished;
   const fmi2ComponentEnvironment   componentEnvironment;
} fmi2CallbackFunctions;

typedef struct {
   fmi2Boolean newDiscreteStatesNeeded;
   fmi2Boolean terminateSimulation;
   fmi2Boolean nominalsOfContinuousStatesChanged;
   fmi2Boolean valuesOfContinuousStatesChanged;
   fmi2Boolean nextEventTimeDefined;
   fmi2Real    nextEventTime;
} fmi2EventInfo;


/* reset alignment policy to the one set before reading this file */
#if defined _MSC_VER || defined __GNUC__
#pragma pack(pop)
#endif


/* Define fmi2 function pointer types to simplify dynamic loading */

/***************************************************
Types for Common Functions
****************************************************/

/* Inquire version numbers of header files and setting logging status */
   typedef const char* fmi2GetTypesPlatformTYPE(void);
   typedef const char* fmi2GetVersionTYPE(void);
   typedef fmi2Status  fmi2SetDebugLoggingTYPE(fmi2Component, fmi2Boolean, size_t, const fmi2String[]);

/* Creation and destruction of FMU instances and setting debug status */
   typedef fmi2Component fmi2InstantiateTYPE (fmi2String, fmi2Type, fmi2String, fmi2String, const fmi2CallbackFunctions*, fmi2Boolean, fmi2Boolean);
   typedef void          fmi2FreeInstanceTYPE(fmi2Component);

/* Enter and exit initialization mode, terminate and reset */
   typedef fmi2Status fmi2SetupExperimentTYPE        (fmi2Component, fmi2Boolean, fmi2Real, fmi2Real, fmi2Boolean, fmi2Real);
   typedef fmi2Status fmi2EnterInitializationModeTYPE(fmi2Component);
   typedef fmi2Status fmi2ExitInitializationModeTYPE (fmi2Component);
   typedef fmi2Status fmi2TerminateTYPE              (fmi2Component);
   typedef fmi2Status fmi2ResetTYPE                  (fmi2Component);

/* Getting and setting variable values */
   typedef fmi2Status fmi2GetRealTYPE   (fmi2Component, const fmi2ValueReference[], size_t, fmi2Real   []);
   typedef fmi2Status fmi2GetIntegerTYPE(fmi2Component, const fmi2ValueReference[], size_t, fmi2Integer[]);
   typedef fmi2Status fmi2GetBooleanTYPE(fmi2Component, const fmi2ValueReference[], size_t, fmi2Boolean[]);
   typedef fmi2Status fmi2GetStringTYPE (fmi2Component, const fmi2ValueReference[], size_t, fmi2String []);

   typedef fmi2Status fmi2SetRealTYPE   (fmi2Component, const fmi2ValueReference[], size_t, const fmi2Real   []);
   typedef fmi2Status fmi2SetIntegerTYPE(fmi2Component, const fmi2ValueReference[], size_t, const fmi2Integer[]);
   typedef fmi2Status fmi2SetBooleanTYPE(fmi2Component, const fmi2ValueReference[], size_t, const fmi2Boolean[]);
   typedef fmi2Status fmi2SetStringTYPE (fmi2Component, const fmi2ValueReference[], size_t, const fmi2String []);

/* Getting and setting the internal FMU state */
   typedef fmi2Status fmi2GetFMUstateTYPE           (fmi2Component, fmi2FMUstate*);
   typedef fmi2Status fmi2SetFMUstateTYPE           (fmi2Component, fmi2FMUstate);
   typedef fmi2Status fmi2FreeFMUstateTYPE          (fmi2Component, fmi2FMUstate*);
   typedef fmi2Status fmi2SerializedFMUstateSizeTYPE(fmi2Component, fmi2FMUstate, size_t*);
   typedef fmi2Status fmi2SerializeFMUstateTYPE     (fmi2Component, fmi2FMUstate, fmi2Byte[], size_t);
   typedef fmi2Status fmi2DeSerializeFMUstateTYPE   (fmi2Component, const fmi2Byte[], size_t, fmi2FMUstate*);

/* Getting partial derivatives */
   typedef fmi2Status fmi2GetDirectionalDerivativeTYPE(fmi2Component, const fmi2ValueReference[], size_t,
                                                                       const fmi2ValueReference[], size_t,
                                                                       const fmi2Real[], fmi2Real[]);

/***************************************************
Types for Functions for FMI2 for Model Exchange
****************************************************/

/* Enter and exit the different modes */
   typedef fmi2Status fmi2EnterEventModeTYPE         (fmi2Component);
   typedef fmi2Status fmi2NewDiscreteStatesTYPE      (fmi2Component, fmi2EventInfo*);
   typedef fmi2Status fmi2EnterContinuousTimeModeTYPE(fmi2Component);
   typedef fmi2Status fmi2CompletedIntegratorStepTYPE(fmi2Component, fmi2Boolean, fmi2Boolean*, fmi2Boolean*);

/* Providing independent variables and re-initialization of caching */
   typedef fmi2Status fmi2SetTimeTYPE             (fmi2Component, fmi2Real);
   typedef fmi2Status fmi2SetContinuousStatesTYPE (fmi2Component, const fmi2Real[], size_t);

/* Evaluation of the model equations */
   typedef fmi2Status fmi2GetDerivativesTYPE               (fmi2Component, fmi2Real[], size_t);
   typedef fmi2Status fmi2GetEventIndicatorsTYPE           (fmi2Component, fmi2Real[], size_t);
   typedef fmi2Status fmi2GetContinuousStatesTYPE          (fmi2Component, fmi2Real[], size_t);
   typedef fmi2Status fmi2GetNominalsOfContinuousStatesTYPE(fmi2Component, fmi2Real[], size_t);


/***************************************************
Types for Functions for FMI2 for Co-Simulation
****************************************************/

/* Simulating the slave */
   typedef fmi2Status fmi2SetRealInputDerivativesTYPE (fmi2Component, const fmi2ValueReference [], size_t, const fmi2Integer [], const fmi2Real []);
   typedef fmi2Status fmi2GetRealOutputDerivativesTYPE(fmi2Component, const fmi2ValueReference [], size_t, const fmi2Integer [], fmi2Real []);

   typedef fmi2Status fmi2DoStepTYPE     (fmi2Component, fmi2Real, fmi2Real, fmi2Boolean);
   typedef fmi2Status fmi2CancelStepTYPE (fmi2Component);

/* Inquire slave status */
   typedef fmi2Status fmi2GetStatusTYPE       (fmi2Component, const fmi2StatusKind, fmi2Status* );
   typedef fmi2Status fmi2GetRealStatusTYPE   (fmi2Component, const fmi2StatusKind, fmi2Real*   );
   typedef fmi2Status fmi2GetIntegerStatusTYPE(fmi2Component, const fmi2StatusKind, fmi2Integer*);
   typedef fmi2Status fmi2GetBooleanStatusTYPE(fmi2Component, const fmi2StatusKind, fmi2Boolean*);
   typedef fmi2Status fmi2GetStringStatusTYPE (fmi2Component, const fmi2StatusKind, fmi2String* );


#ifdef __cplusplus
}  /* end of extern "C" { */
#endif

#endif /* fmi2FunctionTypes_h */
)fmu";

// Each function name is also a macro that runs through fmi2FullName. Without a prefix the name
// maps to itself, and the preprocessor does not expand it a second time. With FMI2_FUNCTION_PREFIX
// set to pump_, fmi2GetReal becomes pump_fmi2GetReal. The extra step through fmi2PasteB lets the
// prefix macro be replaced by its value before ## joins the parts; joining directly would glue on
// the word FMI2_FUNCTION_PREFIX itself. FMI2_Export matters as well: the Unix builds hide symbols
// by default, and this attribute makes the FMI functions visible again. The Model Exchange
// functions are declared here, but the bridge source defines none of them.
constexpr std::string_view fmi2Functions_h = R"fmu(#ifndef fmi2Functions_h
#define fmi2Functions_h

/* This header file declares the functions of the Functional Mock-up
   Interface 2.0 for Model Exchange and Co-Simulation that an FMU
   exports. It must be used when compiling an FMU.

   An FMU compiled as source code defines FMI2_FUNCTION_PREFIX
   (typically MODEL_IDENTIFIER followed by "_") so that several FMUs
   can be linked into one program; an FMU shipped as a shared library
   leaves it undefined and exports the plain names.

   This header file may be used freely; it is published with
   the FMI 2.0 standard under the 2-clause BSD license.
*/

#include "fmi2TypesPlatform.h"
#include "fmi2FunctionTypes.h"
#include <stdlib.h>


/*
  Export FMI2 API functions on Windows and under GCC.
  If custom linking is desired then the FMI2_Export must be
  defined before including this file. For instance,
  it may be set to __declspec(dllimport).
*/
#if !defined(FMI2_Export)
  #if !defined(FMI2_FUNCTION_PREFIX)
    #if defined _WIN32 || defined __CYGWIN__
     /* Note: both gcc & MSVC on Windows support this syntax. */
        #define FMI2_Export __declspec(dllexport)
    #else
      #if __GNUC__ >= 4
        #define FMI2_Export __attribute__ ((visibility ("default")))
      #else
        #define FMI2_Export
      #endif
    #endif
  #else
    #define FMI2_Export
  #endif
#endif

/* Macros to construct the real function name
   (prepend function name by FMI2_FUNCTION_PREFIX) */
#if defined(FMI2_FUNCTION_PREFIX)
  #define fmi2Paste(a,b)     a ## b
  #define fmi2PasteB(a,b)    fmi2Paste(a,b)
  #define fmi2FullName(name) fmi2PasteB(FMI2_FUNCTION_PREFIX, name)
#else
  #define fmi2FullName(name) name
#endif

/***************************************************
Common Functions
****************************************************/
#define fmi2GetTypesPlatform         fmi2FullName(fmi2GetTypesPlatform)
#define fmi2GetVersion               fmi2FullName(fmi2GetVersion)
#define fmi2SetDebugLogging          fmi2FullName(fmi2SetDebugLogging)
#define fmi2Instantiate              fmi2FullName(fmi2Instantiate)
#define fmi2FreeInstance             fmi2FullName(fmi2FreeInstance)
#define fmi2SetupExperiment          fmi2FullName(fmi2SetupExperiment)
#define fmi2EnterInitializationMode  fmi2FullName(fmi2EnterInitializationMode)
#define fmi2ExitInitializationMode   fmi2FullName(fmi2ExitInitializationMode)
#define fmi2Terminate                fmi2FullName(fmi2Terminate)
#define fmi2Reset                    fmi2FullName(fmi2Reset)
#define fmi2GetReal                  fmi2FullName(fmi2GetReal)
#define fmi2GetInteger               fmi2FullName(fmi2GetInteger)
#define fmi2GetBoolean               fmi2FullName(fmi2GetBoolean)
#define fmi2GetString                fmi2FullName(fmi2GetString)
#define fmi2SetReal                  fmi2FullName(fmi2SetReal)
#define fmi2SetInteger               fmi2FullName(fmi2SetInteger)
#define fmi2SetBoolean               fmi2FullName(fmi2SetBoolean)
#define fmi2SetString                fmi2FullName(fmi2SetString)
#define fmi2GetFMUstate              fmi2FullName(fmi2GetFMUstate)
#define fmi2SetFMUstate              fmi2FullName(fmi2SetFMUstate)
#define fmi2FreeFMUstate             fmi2FullName(fmi2FreeFMUstate)
#define fmi2SerializedFMUstateSize   fmi2FullName(fmi2SerializedFMUstateSize)
#define fmi2SerializeFMUstate        fmi2FullName(fmi2SerializeFMUstate)
#define fmi2DeSerializeFMUstate      fmi2FullName(fmi2DeSerializeFMUstate)
#define fmi2GetDirectionalDerivative fmi2FullName(fmi2GetDirectionalDerivative)


/***************************************************
Functions for FMI2 for Model Exchange
****************************************************/
#define fmi2EnterEventMode                fmi2FullName(fmi2EnterEventMode)
#define fmi2NewDiscreteStates             fmi2FullName(fmi2NewDiscreteStates)
#define fmi2EnterContinuousTimeMode       fmi2FullName(fmi2EnterContinuousTimeMode)
#define fmi2CompletedIntegratorStep       fmi2FullName(fmi2CompletedIntegratorStep)
#define fmi2SetTime                       fmi2FullName(fmi2SetTime)
#define fmi2SetContinuousStates           fmi2FullName(fmi2SetContinuousStates)
#define fmi2GetDerivatives                fmi2FullName(fmi2GetDerivatives)
#define fmi2GetEventIndicators            fmi2FullName(fmi2GetEventIndicators)
#define fmi2GetContinuousStates           fmi2FullName(fmi2GetContinuousStates)
#define fmi2GetNominalsOfContinuousStates fmi2FullName(fmi2GetNominalsOfContinuousStates)


/***************************************************
Functions for FMI2 for Co-Simulation
****************************************************/
#define fmi2SetRealInputDerivatives      fmi2FullName(fmi2SetRealInputDerivatives)
#define fmi2GetRealOutputDerivatives     fmi2FullName(fmi2GetRealOutputDerivatives)
#define fmi2DoStep                       fmi2FullName(fmi2DoStep)
#define fmi2CancelStep                   fmi2FullName(fmi2CancelStep)
#define fmi2GetStatus                    fmi2FullName(fmi2GetStatus)
#define fmi2GetRealStatus                fmi2FullName(fmi2GetRealStatus)
#define fmi2GetIntegerStatus             fmi2FullName(fmi2GetIntegerStatus)
#define fmi2GetBooleanStatus             fmi2FullName(fmi2GetBooleanStatus)
#define fmi2GetStringStatus              fmi2FullName(fmi2GetStringStatus)

/* Version number */
#define fmi2Version "2.0"

#ifdef __cplusplus
extern "C" {
#endif

/***************************************************
Common Functions
****************************************************/

/* Inquire version numbers of header files */
   FMI2_Export fmi2GetTypesPlatformTYPE fmi2GetTypesPlatform;
   FMI2_Export fmi2GetVersionTYPE       fmi2GetVersion;
   FMI2_Export fmi2SetDebugLoggingTYPE  fmi2SetDebugLogging;

/* Creation and destruction of FMU instances */
   FMI2_Export fmi2InstantiateTYPE  fmi2Instantiate;
   FMI2_Export fmi2FreeInstanceTYPE fmi2FreeInstance;

/* Enter and exit initialization mode, terminate and reset */
   FMI2_Export fmi2SetupExperimentTYPE         fmi2SetupExperiment;
   FMI2_Export fmi2EnterInitializationModeTYPE fmi2EnterInitializationMode;
   FMI2_Export fmi2ExitInitializationModeTYPE  fmi2ExitInitializationMode;
   FMI2_Export fmi2TerminateTYPE               fmi2Terminate;
   FMI2_Export fmi2ResetTYPE                   fmi2Reset;

/* Getting and setting variables values */
   FMI2_Export fmi2GetRealTYPE    fmi2GetReal;
   FMI2_Export fmi2GetIntegerTYPE fmi2GetInteger;
   FMI2_Export fmi2GetBooleanTYPE fmi2GetBoolean;
   FMI2_Export fmi2GetStringTYPE  fmi2GetString;

   FMI2_Export fmi2SetRealTYPE    fmi2SetReal;
   FMI2_Export fmi2SetIntegerTYPE fmi2SetInteger;
   FMI2_Export fmi2SetBooleanTYPE fmi2SetBoolean;
   FMI2_Export fmi2SetStringTYPE  fmi2SetString;

/* Getting and setting the internal FMU state */
   FMI2_Export fmi2GetFMUstateTYPE            fmi2GetFMUstate;
   FMI2_Export fmi2SetFMUstateTYPE            fmi2SetFMUstate;
   FMI2_Export fmi2FreeFMUstateTYPE           fmi2FreeFMUstate;
   FMI2_Export fmi2SerializedFMUstateSizeTYPE fmi2SerializedFMUstateSize;
   FMI2_Export fmi2SerializeFMUstateTYPE      fmi2SerializeFMUstate;
   FMI2_Export fmi2DeSerializeFMUstateTYPE    fmi2DeSerializeFMUstate;

/* Getting partial derivatives */
   FMI2_Export fmi2GetDirectionalDerivativeTYPE fmi2GetDirectionalDerivative;


/***************************************************
Functions for FMI2 for Model Exchange
****************************************************/

/* Enter and exit the different modes */
   FMI2_Export fmi2EnterEventModeTYPE               fmi2EnterEventMode;
   FMI2_Export fmi2NewDiscreteStatesTYPE            fmi2NewDiscreteStates;
   FMI2_Export fmi2EnterContinuousTimeModeTYPE      fmi2EnterContinuousTimeMode;
   FMI2_Export fmi2CompletedIntegratorStepTYPE      fmi2CompletedIntegratorStep;

/* Providing independent variables and re-initialization of caching */
   FMI2_Export fmi2SetTimeTYPE             fmi2SetTime;
   FMI2_Export fmi2SetContinuousStatesTYPE fmi2SetContinuousStates;

/* Evaluation of the model equations */
   FMI2_Export fmi2GetDerivativesTYPE                fmi2GetDerivatives;
   FMI2_Export fmi2GetEventIndicatorsTYPE            fmi2GetEventIndicators;
   FMI2_Export fmi2GetContinuousStatesTYPE           fmi2GetContinuousStates;
   FMI2_Export fmi2GetNominalsOfContinuousStatesTYPE fmi2GetNominalsOfContinuousStates;


/***************************************************
Functions for FMI2 for Co-Simulation
****************************************************/

/* Simulating the slave */
   FMI2_Export fmi2SetRealInputDerivativesTYPE  fmi2SetRealInputDerivatives;
   FMI2_Export fmi2GetRealOutputDerivativesTYPE fmi2GetRealOutputDerivatives;

   FMI2_Export fmi2DoStepTYPE     fmi2DoStep;
   FMI2_Export fmi2CancelStepTYPE fmi2CancelStep;

/* Inquire slave status */
   FMI2_Export fmi2GetStatusTYPE        fmi2GetStatus;
   FMI2_Export fmi2GetRealStatusTYPE    fmi2GetRealStatus;
   FMI2_Export fmi2GetIntegerStatusTYPE fmi2GetIntegerStatus;
   FMI2_Export fmi2GetBooleanStatusTYPE fmi2GetBooleanStatus;
   FMI2_Export fmi2GetStringStatusTYPE  fmi2GetStringStatus;

#ifdef __cplusplus
}  /* end of extern "C" { */
#endif

#endif /* fmi2Functions_h */
)fmu";

// This text has to stay a raw string. Its comment contains a backslash followed by a zero, which
// is two ordinary characters here; in a normal literal it would become a null character, and the
// string_view, which measures the literal up to the first null, would end there and cut the header
// short. The typedefs must keep the same underlying types as the parameters in fmi.h, since the
// bridge passes value arrays straight through. The bridge returns the fmi2TypesPlatform string
// from fmi2GetTypesPlatform, so a simulator can check that both sides were built with the same
// types.
constexpr std::string_view fmi2TypesPlatform_h = R"fmu(#ifndef fmi2TypesPlatform_h
#define fmi2TypesPlatform_h

/* Standard header file to define the argument types of the
   functions of the Functional Mock-up Interface 2.0.
   This header file must be utilized both by the model and
   by the simulator. The types used in the function calls
   of the model are defined here; a platform may change them
   by defining fmi2TypesPlatform with another name.

   The default platform uses the C types given below and
   fmi2Boolean as int, with fmi2True 1 and fmi2False 0.

   This header file may be used freely; it is published with
   the FMI 2.0 standard under the 2-clause BSD license.
*/

/* Platform (unique identification of this header file) */
#define fmi2TypesPlatform "default"

/* Type definitions of variables passed as arguments.
   fmi2Component           : an opaque object pointer
   fmi2ComponentEnvironment: an opaque object pointer
   fmi2FMUstate            : an opaque object pointer
   fmi2ValueReference      : handle to the value of a variable
   fmi2Real                : double precision floating-point data type
   fmi2Integer             : basic signed integer data type
   fmi2Boolean             : basic signed integer data type
   fmi2Char                : character data type
   fmi2String              : a pointer to a vector of fmi2Char characters
                             ('\0' terminated, UTF8 encoded)
   fmi2Byte                : smallest addressable unit of the machine, typically one byte.
*/
typedef void*           fmi2Component;               /* Pointer to FMU instance       */
typedef void*           fmi2ComponentEnvironment;    /* Pointer to FMU environment    */
typedef void*           fmi2FMUstate;                /* Pointer to internal FMU state */
typedef unsigned int    fmi2ValueReference;
typedef double          fmi2Real   ;
typedef int             fmi2Integer;
typedef int             fmi2Boolean;
typedef char            fmi2Char;
typedef const fmi2Char* fmi2String;
typedef char            fmi2Byte;

/* Values for fmi2Boolean  */
#define fmi2True  1
#define fmi2False 0

#endif /* fmi2TypesPlatform_h */
)fmu";

// Recipe lines must begin with a real tab, so an editor that turns tabs into spaces breaks this
// text without any error in C++. The ?= defaults give way to values from the command line or the
// environment, which is how build_fmu and the platform targets choose ARCH and the flags, and how
// ZORVEL_LIB_HOME is picked up. The old archive is removed before packing because zip adds to an
// existing file and would keep stale entries. Packing runs from the parent folder so that
// modelDescription.xml lies at the root of the archive. Each recipe line has its own shell, so the
// cd does not affect the mv after it.
constexpr std::string_view fmu_mk = R"fmu(# Make rules of an FMU's sources; the makefile beside this file sets FMU_NAME.
# ZORVEL_LIB_HOME names the folder that holds the runtime library libzorvelfmi.

ARCH ?= darwin64
SHARED_LIBRARY_SUFFIX ?= dylib
INCLUDE ?= -DFMI_COSIMULATION -I.
CBITSFLAGS ?=
PIC ?=
CC ?= cc
ZORVEL_LIB_HOME ?= .

FMU_LIBRARY = ../binaries/$(ARCH)/$(FMU_NAME).$(SHARED_LIBRARY_SUFFIX)

.PHONY: all darwin64 linux32 linux64 win32 win64 dirclean

all: $(FMU_NAME).fmu

darwin64:
	$(MAKE) ARCH=darwin64 SHARED_LIBRARY_SUFFIX=dylib CBITSFLAGS="-fvisibility=hidden" "$(FMU_NAME).fmu"

linux32:
	$(MAKE) ARCH=linux32 SHARED_LIBRARY_SUFFIX=so CBITSFLAGS="-fvisibility=hidden -m32" PIC=-fPIC "$(FMU_NAME).fmu"

linux64:
	$(MAKE) ARCH=linux64 SHARED_LIBRARY_SUFFIX=so CBITSFLAGS="-fvisibility=hidden" PIC=-fPIC "$(FMU_NAME).fmu"

win32:
	$(MAKE) ARCH=win32 SHARED_LIBRARY_SUFFIX=dll CBITSFLAGS="-m32" "$(FMU_NAME).fmu"

win64:
	$(MAKE) ARCH=win64 SHARED_LIBRARY_SUFFIX=dll CBITSFLAGS="" "$(FMU_NAME).fmu"

# The shared object: the bridge source linked against the runtime library.
$(FMU_LIBRARY): $(FMU_NAME).c fmi.h proxy.h defines.h model.h bindings.h
	mkdir -p "../binaries/$(ARCH)"
	$(CC) $(CBITSFLAGS) $(PIC) $(INCLUDE) -shared -o "$@" "$(FMU_NAME).c" -L"$(ZORVEL_LIB_HOME)" -lzorvelfmi

# The archive: the whole folder (model description, sources, binaries) zipped.
$(FMU_NAME).fmu: $(FMU_LIBRARY)
	rm -f "../$(FMU_NAME).fmu"
	cd .. && zip -r "$(FMU_NAME).fmu" modelDescription.xml model.png binaries sources documentation
	mv "../$(FMU_NAME).fmu" "$(FMU_NAME).fmu"

dirclean:
	rm -rf ../binaries "$(FMU_NAME).fmu" "../$(FMU_NAME).fmu"
)fmu";

// FMI_COSIMULATION is defined here because the bridge source compiles its stepping and status
// functions only under that macro; a build without the usual flags would otherwise yield an FMU
// with no fmi2DoStep. The #ifndef is needed since fmu.mk and the batch file also pass
// -DFMI_COSIMULATION, which gives the macro the value 1, and a second, different definition would
// draw a complaint from the compiler. defines.h comes before fmi2Functions.h, so any macro set
// there is already in force when the function names are formed. The generated defines.h sets only
// MODEL_IDENTIFIER and MODEL_GUID, so the plain FMI names are exported.
constexpr std::string_view proxy_h = R"fmu(#ifndef FMI_COSIMULATION
#define FMI_COSIMULATION
#endif
#ifndef PROXY_H
#define PROXY_H

#include <string.h>
#include <assert.h>
#include "defines.h"
#include "fmi2Functions.h"

#endif
)fmu";

// The arrays __model_h and __bindings_h and their _len counterparts come from headers in the form
// byteArrayHeader writes, so the array names given to that function must match the ones used here.
// ZorvelInstantiate takes the resource location before the GUID, while fmi2Instantiate has them
// the other way round; both are strings, so a swap would compile silently. Operations without a
// counterpart in the runtime, such as serialising a state or cancelling a step, return fmi2Error.
// fmi2GetStatus writes the caller's value only after OK or Warning, and its local status starts as
// an error so that an untouched value never reads as success.
constexpr std::string_view bridge_c = R"fmu(/* The FMI 2.0 functions of this FMU. Each one forwards to the runtime
   library (fmi.h), which simulates the model embedded in model.h with the
   variable bindings of bindings.h. */

#include "proxy.h"
#include "fmi.h"
#include "model.h"
#include "bindings.h"

/* A status the runtime library does not define is a failure, never fmi2OK. */
static fmi2Status zorvelStatusToFMI(zorvelStatus status)
{
    switch (status) {
    case zorvelOK: return fmi2OK;
    case zorvelWarning: return fmi2Warning;
    case zorvelDiscard: return fmi2Discard;
    case zorvelError: return fmi2Error;
    case zorvelFatal: return fmi2Fatal;
    case zorvelPending: return fmi2Pending;
    }
    return fmi2Error;
}

/* Extension of FMI 2.0, announced by canGetMaxStepSize="true". */
typedef fmi2Status fmi2GetMaxStepSizeTYPE(fmi2Component c, fmi2Real* stepSize);
#define fmi2GetMaxStepSize fmi2FullName(fmi2GetMaxStepSize)
#ifdef __cplusplus
extern "C" {
#endif
FMI2_Export fmi2GetMaxStepSizeTYPE fmi2GetMaxStepSize;
#ifdef __cplusplus
}
#endif

/* Common functions */

const char* fmi2GetTypesPlatform(void)
{
    return fmi2TypesPlatform;
}

const char* fmi2GetVersion(void)
{
    return fmi2Version;
}

fmi2Status fmi2SetDebugLogging(fmi2Component c, fmi2Boolean loggingOn, size_t nCategories,
                               const fmi2String categories[])
{
    return zorvelStatusToFMI(ZorvelDebug(c, loggingOn, (unsigned long)nCategories, categories));
}

/* The callbacks are not passed on: the runtime library logs and allocates
   on its own. */
fmi2Component fmi2Instantiate(fmi2String instanceName, fmi2Type fmuType, fmi2String fmuGUID,
                              fmi2String fmuResourceLocation, const fmi2CallbackFunctions* functions,
                              fmi2Boolean visible, fmi2Boolean loggingOn)
{
    (void)functions;
    return ZorvelInstantiate(instanceName, (int)fmuType, fmuResourceLocation, fmuGUID, visible, loggingOn,
                             __model_h, __model_h_len, __bindings_h, __bindings_h_len);
}

void fmi2FreeInstance(fmi2Component c)
{
    (void)ZorvelFree(c);
}

fmi2Status fmi2SetupExperiment(fmi2Component c, fmi2Boolean toleranceDefined, fmi2Real tolerance,
                               fmi2Real startTime, fmi2Boolean stopTimeDefined, fmi2Real stopTime)
{
    return zorvelStatusToFMI(
        ZorvelSetupExperiment(c, toleranceDefined, tolerance, startTime, stopTimeDefined, stopTime));
}

fmi2Status fmi2EnterInitializationMode(fmi2Component c)
{
    return zorvelStatusToFMI(ZorvelEnterInitializationMode(c));
}

fmi2Status fmi2ExitInitializationMode(fmi2Component c)
{
    return zorvelStatusToFMI(ZorvelExitInitializationMode(c));
}

fmi2Status fmi2Terminate(fmi2Component c)
{
    return zorvelStatusToFMI(ZorvelTerminate(c));
}

fmi2Status fmi2Reset(fmi2Component c)
{
    return zorvelStatusToFMI(ZorvelReset(c));
}

/* Getting and setting variable values */

fmi2Status fmi2GetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, fmi2Real value[])
{
    return zorvelStatusToFMI(ZorvelGetReal(c, vr, (unsigned long)nvr, value));
}

fmi2Status fmi2GetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, fmi2Integer value[])
{
    return zorvelStatusToFMI(ZorvelGetInteger(c, vr, (unsigned long)nvr, value));
}

fmi2Status fmi2GetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, fmi2Boolean value[])
{
    return zorvelStatusToFMI(ZorvelGetBool(c, vr, (unsigned long)nvr, value));
}

fmi2Status fmi2GetString(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, fmi2String value[])
{
    return zorvelStatusToFMI(ZorvelGetString(c, vr, (unsigned long)nvr, value));
}

fmi2Status fmi2SetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, const fmi2Real value[])
{
    return zorvelStatusToFMI(ZorvelSetReal(c, vr, (unsigned long)nvr, value));
}

fmi2Status fmi2SetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, const fmi2Integer value[])
{
    return zorvelStatusToFMI(ZorvelSetInteger(c, vr, (unsigned long)nvr, value));
}

fmi2Status fmi2SetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, const fmi2Boolean value[])
{
    return zorvelStatusToFMI(ZorvelSetBoolean(c, vr, (unsigned long)nvr, value));
}

fmi2Status fmi2SetString(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, const fmi2String value[])
{
    return zorvelStatusToFMI(ZorvelSetString(c, vr, (unsigned long)nvr, value));
}

fmi2Status fmi2GetMaxStepSize(fmi2Component c, fmi2Real* stepSize)
{
    return zorvelStatusToFMI(ZorvelGetMaxStepSize(c, stepSize));
}

/* Getting and setting the internal FMU state */

fmi2Status fmi2GetFMUstate(fmi2Component c, fmi2FMUstate* state)
{
    return zorvelStatusToFMI(ZorvlGetFMUState(c, state));
}

fmi2Status fmi2SetFMUstate(fmi2Component c, fmi2FMUstate state)
{
    return zorvelStatusToFMI(ZorvlSetFMUstate(c, state));
}

fmi2Status fmi2FreeFMUstate(fmi2Component c, fmi2FMUstate* state)
{
    return zorvelStatusToFMI(ZorvlFreeFMUstate(c, state));
}

fmi2Status fmi2SerializedFMUstateSize(fmi2Component c, fmi2FMUstate state, size_t* size)
{
    (void)c; (void)state; (void)size;
    return fmi2Error;
}

fmi2Status fmi2SerializeFMUstate(fmi2Component c, fmi2FMUstate state, fmi2Byte serializedState[], size_t size)
{
    (void)c; (void)state; (void)serializedState; (void)size;
    return fmi2Error;
}

fmi2Status fmi2DeSerializeFMUstate(fmi2Component c, const fmi2Byte serializedState[], size_t size,
                                   fmi2FMUstate* state)
{
    (void)c; (void)serializedState; (void)size; (void)state;
    return fmi2Error;
}

fmi2Status fmi2GetDirectionalDerivative(fmi2Component c, const fmi2ValueReference vUnknown_ref[], size_t nUnknown,
                                        const fmi2ValueReference vKnown_ref[], size_t nKnown,
                                        const fmi2Real dvKnown[], fmi2Real dvUnknown[])
{
    (void)c; (void)vUnknown_ref; (void)nUnknown; (void)vKnown_ref; (void)nKnown; (void)dvKnown; (void)dvUnknown;
    return fmi2Error;
}

#ifdef FMI_COSIMULATION

/* Simulating the slave */

fmi2Status fmi2SetRealInputDerivatives(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                       const fmi2Integer order[], const fmi2Real value[])
{
    (void)c; (void)vr; (void)nvr; (void)order; (void)value;
    return fmi2Error;
}

fmi2Status fmi2GetRealOutputDerivatives(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                        const fmi2Integer order[], fmi2Real value[])
{
    return zorvelStatusToFMI(ZorvelRates(c, vr, (unsigned long)nvr, order, value));
}

fmi2Status fmi2CancelStep(fmi2Component c)
{
    (void)c;
    return fmi2Error;
}

fmi2Status fmi2DoStep(fmi2Component c, fmi2Real currentCommunicationPoint, fmi2Real communicationStepSize,
                      fmi2Boolean noSetFMUStatePriorToCurrentCommunicationPoint)
{
    return zorvelStatusToFMI(ZorvelStep(c, currentCommunicationPoint, communicationStepSize,
                                        noSetFMUStatePriorToCurrentCommunicationPoint));
}

/* Inquire slave status */

fmi2Status fmi2GetStatus(fmi2Component c, const fmi2StatusKind s, fmi2Status* value)
{
    int status = (int)fmi2Error;
    const fmi2Status result = zorvelStatusToFMI(ZorvelGetStatus(c, (int)s, &status));
    if (result == fmi2OK || result == fmi2Warning) {
        *value = zorvelStatusToFMI((zorvelStatus)status);
    }
    return result;
}

/* The runtime library offers no other status: say so rather than leave
   the caller's value unset behind fmi2OK. */
fmi2Status fmi2GetRealStatus(fmi2Component c, const fmi2StatusKind s, fmi2Real* value)
{
    (void)c; (void)s; (void)value;
    return fmi2Discard;
}

fmi2Status fmi2GetIntegerStatus(fmi2Component c, const fmi2StatusKind s, fmi2Integer* value)
{
    (void)c; (void)s; (void)value;
    return fmi2Discard;
}

fmi2Status fmi2GetBooleanStatus(fmi2Component c, const fmi2StatusKind s, fmi2Boolean* value)
{
    (void)c; (void)s; (void)value;
    return fmi2Discard;
}

fmi2Status fmi2GetStringStatus(fmi2Component c, const fmi2StatusKind s, fmi2String* value)
{
    (void)c; (void)s; (void)value;
    return fmi2Discard;
}

#endif /* FMI_COSIMULATION */
)fmu";

// Kept as an array and not as a string because the data contains zero bytes, at which a
// string_view built from a literal would stop. The element type is unsigned char since values such
// as 0x89 do not fit a signed char, and a braced initialiser rejects that narrowing. The array has
// no terminator, so its size is exactly the number of bytes to write, and a byte added or dropped
// changes the file that is written.
constexpr unsigned char icon_png[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x30, 0x00, 0x00, 0x00, 0x30, 0x08, 0x03, 0x00, 0x00, 0x00, 0x60, 0xdc, 0x09,
    0xb5, 0x00, 0x00, 0x00, 0x0c, 0x50, 0x4c, 0x54, 0x45, 0xff, 0xff, 0xff, 0x1e, 0x5a, 0xa0, 0xf0,
    0xb4, 0x28, 0x28, 0x28, 0x28, 0xd4, 0x26, 0x86, 0xda, 0x00, 0x00, 0x00, 0xac, 0x49, 0x44, 0x41,
    0x54, 0x78, 0xda, 0xdd, 0xd5, 0xd9, 0x0e, 0x84, 0x30, 0x08, 0x05, 0xd0, 0x02, 0xff, 0xff, 0xcf,
    0x9a, 0xe0, 0xd2, 0x96, 0x7b, 0x4b, 0xcd, 0x2c, 0xe9, 0x0c, 0x6f, 0x46, 0x8e, 0x12, 0x05, 0x5a,
    0xca, 0x9f, 0x86, 0x1d, 0xf1, 0x28, 0x79, 0x12, 0x19, 0x88, 0x89, 0x7c, 0xd9, 0x43, 0xf7, 0xc8,
    0x84, 0xdf, 0x56, 0x0f, 0xf1, 0x18, 0x11, 0x7f, 0xb8, 0xb6, 0x40, 0x94, 0x8a, 0xa3, 0x98, 0x00,
    0x98, 0xa8, 0x6b, 0x6f, 0x81, 0x13, 0x04, 0x84, 0x01, 0x05, 0xc0, 0x32, 0x60, 0x24, 0x1f, 0x83,
    0x28, 0xae, 0x7c, 0x02, 0xfa, 0xa2, 0xe2, 0xf7, 0xef, 0x61, 0xf7, 0x8a, 0x3b, 0x9f, 0x01, 0xf9,
    0x32, 0x80, 0x2d, 0x01, 0x5a, 0x64, 0x71, 0xc0, 0x13, 0xcf, 0xeb, 0xc5, 0x41, 0xd5, 0x7b, 0x14,
    0x84, 0x3f, 0xfd, 0x79, 0x90, 0xcf, 0x43, 0x3f, 0x10, 0xe9, 0x3c, 0x14, 0x3c, 0x41, 0x18, 0xe0,
    0xa1, 0xe6, 0xc0, 0xf0, 0xda, 0x18, 0x02, 0xb8, 0xc8, 0x18, 0xe0, 0xab, 0xcf, 0x10, 0x18, 0x2f,
    0x57, 0xd8, 0x12, 0xc3, 0xf5, 0x6d, 0xf1, 0xfb, 0xa7, 0x27, 0x84, 0xd5, 0xb5, 0xcf, 0x1d, 0x41,
    0xaf, 0x9c, 0x72, 0xef, 0x3f, 0x76, 0x7f, 0x30, 0x36, 0x8a, 0xf5, 0x09, 0x79, 0x40, 0xbc, 0x9a,
    0xa4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82,
};

}  // namespace

// Pairs each fixed text with the file name it gets. The names are not free to choose: the C
// sources include the headers by exactly these names, and fmu.mk lists fmi.h and proxy.h as
// prerequisites of the library, so make would stop if either were missing. The bridge source and
// the icon are left out because neither fits this list. The scripts expect the bridge as NAME.c, a
// name that differs from one FMU to the next, and look for the icon as model.png one folder above
// the sources. Both have their own accessor below.
const std::vector<FmuTemplate>& fmuSourceTemplates()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and later calls cost nothing; the language makes this first initialisation safe
    // between threads. The entries refer to constants with static storage. A new fixed file needs
    // its constant above and an entry here, and if the bridge source comes to depend on it, also a
    // place among the prerequisites in fmu.mk, or make will not rebuild the library when it
    // changes.
    static const std::vector<FmuTemplate> templates = {
        {"build_fmu", build_fmu},
        {"build_fmu.bat", build_fmu_bat},
        {"fmi.h", fmi_h},
        {"fmi2FunctionTypes.h", fmi2FunctionTypes_h},
        {"fmi2Functions.h", fmi2Functions_h},
        {"fmi2TypesPlatform.h", fmi2TypesPlatform_h},
        {"fmu.mk", fmu_mk},
        {"proxy.h", proxy_h},
    };
    return templates;
}

// The same text serves every FMU, since whatever differs between two of them reaches it through
// the included defines.h, model.h and bindings.h. The caller supplies the file name, which has to
// be the FMU name followed by .c: both build scripts check for that file before they start, and
// fmu.mk compiles it by that name. The view refers to a constant, so it can be kept for as long as
// the program runs.
std::string_view fmuBridgeSource()
{
    return bridge_c;
}

// Gives the icon the same type as the text templates, so writeTemplateFile can write it like any
// other content; that function goes by the size of the view and copies zero bytes like all others.
// Code that treats the result as a C string would stop at the first zero byte. Both packing routes
// put the icon into the archive as model.png, next to the model description.
std::string_view fmuIcon()
{
    // The length has to come from sizeof, which works because icon_png is still an array here and
    // its elements are one byte each; on a pointer it would give the size of the pointer. Reading
    // unsigned char data through a const char pointer is allowed by the aliasing rules, so the
    // cast changes the type and copies nothing.
    return {reinterpret_cast<const char*>(icon_png), sizeof icon_png};
}
