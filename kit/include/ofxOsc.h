// The kit's OSC addon: messages, a receiver and a sender over UDP.
//
// Stands on: oscpack for the bytes of OSC 1.0 packets, POSIX sockets for the
// transport. Leaves out: bundles as objects, parameter sync, TCP.
#pragma once

#include "ofxOscArg.h"
#include "ofxOscMessage.h"
#include "ofxOscReceiver.h"
#include "ofxOscSender.h"
