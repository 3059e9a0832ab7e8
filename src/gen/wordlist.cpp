// The passphrase word list: 1024 distinct words of 3 to 7 lowercase letters in alphabetical order,
// so a drawn index from 0 to 1023 carries exactly 10 bits.
#include "gen/wordlist.h"

#include <string_view>

namespace brindle::gen {

namespace {

// The position of a word is its index: able is 0, about is 1, and album, which opens the second
// line, is 15. Inserting, removing or moving a word therefore changes what later indices stand
// for. The number of words is not tied to kWordCount by the code, so a change to the list has to
// keep the two equal. Only spaces and newlines separate words; any other character, a tab
// included, would become part of a word. The raw string begins and ends with a newline, which
// splitWords skips.
constexpr std::string_view kWordText = R"(
able about above acorn actor adapt admit adore adult after agent agree ahead aisle alarm
album alert alike alive allow alone amber amuse anchor angel angle animal ankle anvil apart
apex apple apricot april apron arch area arena arise armor aroma arrow artist aside aspen
atlas atom attic audio avenue awake award aware azure
baby bacon badge bagel baker balance balcony bamboo banana banner barley barn basil basin
basket batch beach beacon beam bean bear beauty bedroom bell belt bench berry bicycle bike
bird biscuit blade blanket blaze blend blink block bloom board boat bonfire bonnet bonus
book boost boots border bottle boulder bounce bowl brain brand brass brave bravo bread brick
bridge brief bright brisk brook broom brush bubble bucket buckle budget buggy bulb bunch
bunny burst butter button buyer
cabin cable cactus cake camel camera camp canal candle canoe canopy canvas canyon cape
caramel caravan carbon cargo carol carpet carrot cashew castle casual cedar cellar center
cereal chair chalk charm chart cheese cherry chess chest chief child chili chime chimney
choice chorus cider circle citrus city clay clean clever click cliff climb clock cloud
clover coach coast cocoa coffee coin collar color comet comic compass cookie copper coral
cork corner cotton couch cover cozy crab cradle crane crayon cream creek cricket crimson
crisp crown cruise crumb crystal cubic cupcake curtain cushion cycle
dairy daisy dance dawn decor delight delta denim desert desk dial diamond diary digit dinner
dock dolphin donkey door dough dragon drawer dream dress drift drink drum duck dune dust
dwell
eager eagle earth easel ebony echo eclipse edge eight elastic elbow elder elm ember emerald
empty enamel encore engine enjoy entry equal erase essay evening exact exit exotic expert
extra
fable fabric face fairy falcon family fancy farm fence fennel fern ferret ferry fiber fiddle
field figure filter finale finch finger fjord flag flame flannel flash flask flavor fleece
fleet flicker flint float flock flour flower flute foam focus fog folder forest forge fork
fortune fossil fox frame freckle fresh friend fringe frog frost frosty fruit fudge funnel
future
gadget galaxy garden garlic garnet gate gather gazelle gecko gem gentle geyser giant ginger
giraffe gizmo glacier glad glass glider glimmer globe glove glow goat goblet gold golf goose
grace grade grain grape graph grass gravel gravy green grid groove grotto grove guard guest
guide guitar gym
habit halo hammer hammock hamster handle harbor harp harvest hatch hazel heart hearth heater
heavy hedge helmet herb herbal hero hidden hive hobby holly honey horizon hotel house hover
humble hunter
iceberg icon idea igloo iguana image inch index ink inkwell input insect invite iris iron
island ivory ivy
jacket jade jar jasmine jelly jewel jigsaw jolly journal joy jubilee judge juice jump jumper
jungle junior
karate kayak kelp kernel kettle key king kite kitten kiwi knife knob knot koala koi
label lace ladder lagoon lake lamb lamp lantern laptop lark laser latch lattice lava lawn
layer leaf ledger legend lemon lens letter level lever lilac lily lime linen lion liquid
list little lizard llama lobster local locket lodge loft logic lotion lotus lounge lucky
lunar lunch lyric
macaw magic magnet magpie mango maple marble march market marsh meadow medal melon memo
mentor mesa metal meteor meter middle milk mint minute mirror mitten mobile mocha model
modern module moment money monkey monsoon moon moose morning mosaic motion mount mouse
muffin mural museum music mustard myth
nacho napkin narwhal nature nectar needle nest nickel night nimble noble noodle nook north
notch nougat novel nugget nutmeg nylon
oak oasis oatmeal object ocean olive onion opal open opera orange orbit orca orchid origin
osprey otter ounce outer outlet oval oven owl oxygen oyster ozone
paddle pagoda paint palace panda panel pansy panther papaya paper parade parcel parrot
parsley pasta pastel pastry patch path pause peace peach pearl pebble pecan pedal pelican
pencil penguin pepper perch petal piano piccolo pickle picnic pier pigeon pillow pilot pine
pizza plaid planet plant plate plaza plum pocket poem poet polar pollen pond popcorn poplar
poppy porch portal postal potato potion pottery prairie prism prize pudding pulse pumpkin
pupil puppy purple purse puzzle pyramid python
quail quartz quest quiet quill quilt quote
rabbit raccoon racket radar radio radish raft rain raisin ramp ranch range raven reach
recipe record reef relax relish remote rhubarb rhythm ribbon riddle rider ridge ripple river
road robin robot rocket rocky rodeo roof rookie rope rose rover royal ruby rudder runway
rustic rustle
saddle safari saffron sage sailor salad salmon salsa salt sample sand sandal sardine satin
sauce sauna scale scamper scarf scene school scone scoop scooter scout screen seal season
sedan seed sequin sesame shadow shape share shark sheep shelf shell sherbet shield shine
shingle ship shoe shore shovel shuttle siesta sign silk silo silver simple sizzle skate
sketch skier skill skirt sky skylark slate sleep slipper slope small smile snail snake
snorkel snow soap sofa solar solid soprano sorbet sound south space spark spatula spice
spinach spiral splash sponge spoon sprig sprout spruce square squash squid stable stairs
stamp star statue stencil stitch stone story stove strand straw stream street string stripe
stroll studio suede sugar summer sundial sunny sunset supper surf swallow swan sweet swift
swing syrup
table tablet tadpole talent talon tango tassel taxi teacup temple tender tennis terrace
thimble thistle thyme tiger tiller timber tinsel tiny tissue toast toffee tofu token tomato
tonic topaz torch toucan tower track tractor trail train travel tree trellis trivet tropic
trout truck trumpet tulip tulle tundra tunnel turtle tuxedo twig twin twinkle
ukulele uncle unicorn unit upland uplift upper urban usual utopia
valley vanilla vapor vegan velvet venture verse vessel vetch video view village vinegar
vinyl viola violet violin visit vista vital vitamin vivid vocal voice volcano vortex vowel
voyage
wafer waffle wagon wallet walnut walrus waltz wand wander warble warm wasabi water wave
weave wedge weekend welcome wetland whale wheat wheel whisk whistle willow winding window
winter wisdom wisp wizard wobble wolf wonder wood wool world worthy wreath wren wrist
yacht yam yard yarn yeast yellow yodel yogurt yolk young yucca yummy yurt
zebra zenith zephyr zero zesty zigzag zinc zipper zither zodiac zone zoom
)";

// Cuts kWordText into words in one pass from left to right, keeping their order and repeating
// nothing of the text: each entry is a view into the literal. The literal lives as long as the
// program, so the views stay valid when the vector is moved or returned. A view is not
// null-terminated, as the character after able is a space, so its data must be used together with
// its size.
std::vector<std::string_view> splitWords() {
  std::vector<std::string_view> words;
  // Room for the expected number of words avoids regrowing; it sets no limit, and the size of the
  // result still comes from the text.
  words.reserve(kWordCount);
  size_t i = 0;
  // Each pass skips separators, then takes one word. At the start, i moves from 0 past the newline
  // to 1, the word runs up to the space at 5, and substr(1, 4) yields able; the next pass starts
  // about at 6. Both inner loops test the bound before reading a character, so neither reads past
  // the end.
  while (i < kWordText.size()) {
    while (i < kWordText.size() && (kWordText[i] == ' ' || kWordText[i] == '\n')) ++i;
    // The skipping loop has stopped at a letter or at the end of the text, so start is either the
    // first letter of a word or the size of the text.
    size_t start = i;
    while (i < kWordText.size() && kWordText[i] != ' ' && kWordText[i] != '\n') ++i;
    // After zoom the closing newline still lets the outer loop run once more. That pass reaches
    // the end with i equal to start, and without this test it would add an empty word to the list.
    if (i > start) words.push_back(kWordText.substr(start, i - start));
  }
  return words;
}

}  // namespace

// Callers share one vector and get a const reference to it, so they can keep the reference or the
// views without copying the words. Index it only below its size, since operator[] does not check
// the range.
const std::vector<std::string_view>& WordList() {
  // Initialisation of a local static runs once even when several threads make the first call
  // together; the others wait for it. If the split throws for lack of memory, the static stays
  // uninitialised and the next call tries again.
  static const std::vector<std::string_view> words = splitWords();
  return words;
}

}  // namespace brindle::gen
