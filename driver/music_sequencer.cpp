// The music sequencer's tables and the composition of one step.
#include "driver/music_sequencer.h"

void loadMusicTables(MusicTables& music, DataStream& data) {
    for (int pattern = 0; pattern < PatternCount; ++pattern) {
        for (int voice = 0; voice < VoiceCount; ++voice) {
            music.NoteStrings[pattern][voice] = data.readString();
            music.OctaveStrings[pattern][voice] = data.readString();
        }
    }
}

std::string composeStep(const MusicTables& music, int part, int frame) {
    // Frame 70 of part 1 reads character 70 / 16 + 16 = 20, a 'd'; its code 100 & 15 gives pattern
    // 4.
    const int pattern = PatternString[frame / 16 + 16 * part] & 15;
    const int step = frame & 15;
    std::string stepString;
    for (int voice = 0; voice < VoiceCount; ++voice) {
        stepString += 'o';
        // Octave comes before note, so frame 0 of part 0, in pattern 2, gives "o3d64o2d64o1d64".
        stepString += music.OctaveStrings[pattern][voice][step];
        stepString += music.NoteStrings[pattern][voice][step];
        stepString += "64";
    }
    return stepString;
}
