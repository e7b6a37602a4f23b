import { Group } from "../components/Group";
import { ParamKnob, ParamSwitch } from "../components/ParamKnob";
import { MeterPanel } from "./MeterPanel";

/** The page's names for the ten parameters; the instrument's own name is the hint. */
export const parameterLabels: Record<string, string> = {
  tone: "Tone",
  releaseTime: "Release",
  hammerGain: "Hammer",
  pedalGain: "Pedal",
  detune: "Detune",
  maxVoices: "Voices",
  midiChannel: "MIDI ch.",
  outputGain: "Gain",
  outputWidth: "Width",
  bypass: "Bypass",
};

const soundGroup = ["tone", "releaseTime", "hammerGain", "pedalGain"];
const playingGroup = ["detune", "maxVoices", "midiChannel"];
const outputGroup = ["outputGain", "outputWidth"];

const hints: Record<string, string> = {
  hammerGain: "Hammer noise level",
  pedalGain: "Pedal noise level",
  midiChannel: "MIDI channel the instrument listens to (0: all channels)",
  maxVoices: "Most notes sounding at once",
  detune: "Detune, in semitones",
};

/** The ten parameters in three groups, with the output meter beside the output controls. */
export function ParametersPanel() {
  const knob = (uid: string) => <ParamKnob key={uid} uid={uid} label={parameterLabels[uid]} hint={hints[uid]} />;
  return (
    <section class="parameters" aria-label="Parameters">
      <Group id="group-sound" title="Sound">
        <div class="knob-row">{soundGroup.map(knob)}</div>
      </Group>
      <Group id="group-playing" title="Playing">
        <div class="knob-row">{playingGroup.map(knob)}</div>
      </Group>
      <Group id="group-output" title="Output">
        <div class="knob-row">
          {outputGroup.map(knob)}
          <MeterPanel />
        </div>
        <ParamSwitch uid="bypass" label={parameterLabels.bypass} />
      </Group>
    </section>
  );
}
