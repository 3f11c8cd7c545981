// The kit's OSC argument types: one value per OSC 1.0 type tag the addon
// carries, each equal to its tag character.
//
// Stands on: nothing. Leaves out: arrays ('[' and ']'), which the addon
// neither sends nor accepts.
#pragma once

enum ofxOscArgType : char {
    OFXOSC_TYPE_INT32 = 'i',
    OFXOSC_TYPE_INT64 = 'h',
    OFXOSC_TYPE_FLOAT = 'f',
    OFXOSC_TYPE_DOUBLE = 'd',
    OFXOSC_TYPE_STRING = 's',
    OFXOSC_TYPE_SYMBOL = 'S',
    OFXOSC_TYPE_CHAR = 'c',
    OFXOSC_TYPE_MIDI_MESSAGE = 'm',
    OFXOSC_TYPE_TRUE = 'T',
    OFXOSC_TYPE_FALSE = 'F',
    OFXOSC_TYPE_NONE = 'N',
    OFXOSC_TYPE_TRIGGER = 'I',
    OFXOSC_TYPE_TIMETAG = 't',
    OFXOSC_TYPE_BLOB = 'b',
    OFXOSC_TYPE_RGBA_COLOR = 'r',
    // What getArgType answers for an index past the last argument.
    OFXOSC_TYPE_INDEXOUTOFBOUNDS = 0
};
