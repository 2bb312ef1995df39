/* A stand-in for the FMU runtime library, built by the tests against the
   exported fmi.h. It records what the FMU hands it and answers with fixed
   statuses, one of them outside the runtime's enumeration. */

#include "fmi.h"

#include <stddef.h>

/* Instantiation stores the model and bindings pointers with their lengths in file-wide statics,
   and stubLastInstantiation hands them back so that a caller can inspect what arrived. Apart from
   that record no call influences a later one: the handle c is ignored throughout, so the functions
   answer the same in any order. Terminate, Step and GetStatus depart from zorvelOK, which makes a
   status that is passed on distinguishable from one made up on the way. */
static const unsigned char* lastModel;
static unsigned int lastModelLength;
static const unsigned char* lastBindings;
static unsigned int lastBindingsLength;
/* Only its address matters, as a non-null handle; the value is never read. */
static int instance;

/* All four pointers must be valid, as each is written unconditionally. Before the first
   instantiation the statics are still zero, so the caller gets null pointers and lengths of 0. */
void stubLastInstantiation(const unsigned char** model, unsigned int* modelLength, const unsigned char** bindings,
                           unsigned int* bindingsLength)
{
    *model = lastModel;
    *modelLength = lastModelLength;
    *bindings = lastBindings;
    *bindingsLength = lastBindingsLength;
}

void* ZorvelInstantiate(const char* instanceName, int fmuType, const char* fmuResourceLocation, const char* fmuGUID,
                        int visible, int loggingOn, const unsigned char* model, unsigned int modelLength,
                        const unsigned char* bindings, unsigned int bindingsLength)
{
    (void)instanceName; (void)fmuType; (void)fmuResourceLocation; (void)fmuGUID; (void)visible; (void)loggingOn;
    /* Only the pointers are kept, not the bytes, so the arrays must still exist when the record is
       read. A second instantiation overwrites the first. */
    lastModel = model;
    lastModelLength = modelLength;
    lastBindings = bindings;
    lastBindingsLength = bindingsLength;
    /* Every instantiation returns this same handle, so two instances cannot be told apart by it. */
    return &instance;
}

zorvelStatus ZorvelSetupExperiment(void* c, int toleranceDefined, double tolerance, double startTime,
                                   int stopTimeDefined, double stopTime)
{
    (void)c; (void)toleranceDefined; (void)tolerance; (void)startTime; (void)stopTimeDefined; (void)stopTime;
    return zorvelOK;
}

zorvelStatus ZorvelEnterInitializationMode(void* c) { (void)c; return zorvelOK; }
zorvelStatus ZorvelExitInitializationMode(void* c) { (void)c; return zorvelOK; }
zorvelStatus ZorvelTerminate(void* c) { (void)c; return zorvelWarning; }
zorvelStatus ZorvelReset(void* c) { (void)c; return zorvelOK; }
/* The handle points to static storage, so there is nothing to release. */
zorvelStatus ZorvelFree(void* c) { (void)c; return zorvelOK; }

zorvelStatus ZorvelDebug(void* c, int loggingOn, unsigned long nCategories, const char* const categories[])
{
    (void)c; (void)loggingOn; (void)nCategories; (void)categories;
    return zorvelOK;
}

zorvelStatus ZorvelGetReal(void* c, const unsigned int vr[], unsigned long nvr, double value[])
{
    (void)c; (void)vr;
    /* Every requested reference gets the same value: nvr = 3 fills value[0] to value[2], nvr = 0
       writes nothing. */
    for (unsigned long i = 0; i < nvr; ++i)
        value[i] = 0.5;
    return zorvelOK;
}

zorvelStatus ZorvelGetInteger(void* c, const unsigned int vr[], unsigned long nvr, int value[])
{
    (void)c; (void)vr; (void)nvr; (void)value;
    /* Reports success with value untouched, so the caller's buffer keeps its earlier contents; the
       Boolean and string getters do the same. */
    return zorvelOK;
}

zorvelStatus ZorvelGetBool(void* c, const unsigned int vr[], unsigned long nvr, int value[])
{
    (void)c; (void)vr; (void)nvr; (void)value;
    return zorvelOK;
}

zorvelStatus ZorvelGetString(void* c, const unsigned int vr[], unsigned long nvr, const char* value[])
{
    (void)c; (void)vr; (void)nvr; (void)value;
    return zorvelOK;
}

zorvelStatus ZorvelSetReal(void* c, const unsigned int vr[], unsigned long nvr, const double value[])
{
    (void)c; (void)vr; (void)nvr; (void)value;
    return zorvelOK;
}

zorvelStatus ZorvelSetInteger(void* c, const unsigned int vr[], unsigned long nvr, const int value[])
{
    (void)c; (void)vr; (void)nvr; (void)value;
    return zorvelOK;
}

zorvelStatus ZorvelSetBoolean(void* c, const unsigned int vr[], unsigned long nvr, const int value[])
{
    (void)c; (void)vr; (void)nvr; (void)value;
    return zorvelOK;
}

zorvelStatus ZorvelSetString(void* c, const unsigned int vr[], unsigned long nvr, const char* const value[])
{
    (void)c; (void)vr; (void)nvr; (void)value;
    return zorvelOK;
}

/* 0.25, like the 0.5 of ZorvelGetReal, is exact in binary, so it can be compared for equality. */
zorvelStatus ZorvelGetMaxStepSize(void* c, double* stepSize) { (void)c; *stepSize = 0.25; return zorvelOK; }
/* Nothing is allocated for a state, so the set and free functions below have nothing to restore or
   release. */
zorvelStatus ZorvlGetFMUState(void* c, void** state) { (void)c; *state = NULL; return zorvelOK; }
zorvelStatus ZorvlSetFMUstate(void* c, void* state) { (void)c; (void)state; return zorvelOK; }
zorvelStatus ZorvlFreeFMUstate(void* c, void** state) { (void)c; (void)state; return zorvelOK; }

/* 42 is no status of the runtime: the FMU must not report it as fmi2OK. */
zorvelStatus ZorvelStep(void* c, double currentCommunicationPoint, double communicationStepSize,
                        int noSetFMUStatePriorToCurrentPoint)
{
    (void)c; (void)currentCommunicationPoint; (void)communicationStepSize; (void)noSetFMUStatePriorToCurrentPoint;
    return (zorvelStatus)42;
}

zorvelStatus ZorvelRates(void* c, const unsigned int vr[], unsigned long nvr, const int order[], double value[])
{
    (void)c; (void)vr; (void)nvr; (void)order; (void)value;
    return zorvelOK;
}

/* Fails without setting the value. */
zorvelStatus ZorvelGetStatus(void* c, int kind, int* value)
{
    (void)c; (void)kind; (void)value;
    /* With value left as it was, the status is the caller's only sign that it holds no answer. */
    return zorvelError;
}
