// The music sequencer's tables and the composition of one step.
#include "driver/music_sequencer.h"

#include "driver/data_stream.h"

std::array<std::array<std::string, VoiceCount>, PatternCount> NoteStrings;
std::array<std::array<std::string, VoiceCount>, PatternCount> OctaveStrings;

void loadMusicTables() {
    for (int pattern = 0; pattern < PatternCount; ++pattern) {
        for (int voice = 0; voice < VoiceCount; ++voice) {
            NoteStrings[pattern][voice] = readString();
            OctaveStrings[pattern][voice] = readString();
        }
    }
}

std::string composeStep(int part, int frame) {
    const int pattern = PatternString[frame / 16 + 16 * part] & 15;
    const int step = frame & 15;
    std::string stepString;
    for (int voice = 0; voice < VoiceCount; ++voice) {
        stepString += 'o';
        stepString += OctaveStrings[pattern][voice][step];
        stepString += NoteStrings[pattern][voice][step];
        stepString += "64";
    }
    return stepString;
}
