// The plug-in module holds the effect library whole; its one export, EffectMain, lives in tarnvell.cpp.
