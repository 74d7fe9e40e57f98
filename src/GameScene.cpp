/*
 * Builds the "game" scene in code: it creates the objects, attaches their components and connects
 * them by references and click handlers. RegisterGameScene hands BuildGameScene to the engine
 * under the scene's name. The level controller receives the map, HUD, menus and level texts, while
 * FacebookManager receives the social pop-ups and buttons. Some objects are found again by name,
 * so they must be created before the look-up and keep their names.
 */
#include "GameScene.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "SocialKitBridge.h"
#include "platform/engine/Audio.h"
#include "platform/engine/Format.h"
#include "platform/engine/Widgets.h"
#include "platform/kit/FacebookButton.h"
#include "platform/kit/FriendsManager.h"
#include "platform/kit/GameStateObject.h"
#include "platform/kit/KitMenu.h"
#include "platform/kit/LeaderboardDisplay.h"
#include "platform/kit/LevelController.h"
#include "platform/kit/NetworkFacade.h"
#include "platform/kit/SoundBank.h"
#include "platform/kit/StarAnimation.h"
#include "platform/kit/Toast.h"
#include "player/SavedGameWriter.h"
#include "player/ScoreData.h"
#include "screens/Hud.h"
#include "screens/requests/RequestScreens.h"
#include "server/DatabaseHelper.h"
#include "server/AddDataHelper.h"
#include "server/GetDataHelper.h"
#include "server/UpdateDataHelper.h"
#include "social/FacebookManager.h"
#include "social/OfflineFriendsData.h"

namespace nectar {

namespace {

using engine::App;
using engine::GameObject;

// The HUD counters' objects; their names select what each shows.
constexpr std::array<std::string_view, 11> kHudNames = {
    "Score", "BestScore", "Limit",       "TargetBlocks", "TargetIngr1",       "TargetIngr2",
    "Lifes", "Gems",      "TargetScore", "Level",        "TargetDescription1"};

// Each text has one setting per line, and ROW lines are given just where a level needs them. A ROW
// has as many entries as the SIZE numbers say: five for "SIZE 5 5", six for "SIZE 6 6".
constexpr std::array<std::string_view, 3> kLevels = {
    "SIZE 5 5\nLIMIT MOVES 20\nTARGET SCORE\nSTARS 1000 2000 3000\n",
    "SIZE 5 5\nLIMIT TIME 90\nTARGET BLOCKS\nSTARS 1500 3000 4500\n"
    "ROW 2 2 1 2 2\nROW 1 5 1 5 1\n",
    "SIZE 6 6\nLIMIT MOVES 25\nTARGET INGREDIENT 2 1\nSTARS 2000 4000 6000\nROW 1 1 1/3 1 1 1\n",
};

// The object is created under its parent first and then switched on or off, so a caller can pass
// false for what must start hidden.
GameObject& Child(App& app, std::string_view name, GameObject& parent, bool active = true) {
  auto& object = app.CreateObject(std::string(name), &parent);
  object.SetActive(active);
  return object;
}

// Adds the Button itself, so the object should not be given one beforehand. The target is held
// through an engine::Ref and looked up at each click; when the reference yields null, the click
// does nothing. The action is copied into the handler, which outlives this call.
template <typename T, typename F>
void OnClick(GameObject& object, T& target, F action) {
  object.AddComponent<engine::Button>().onClick.push_back([ref = engine::Ref<T>(&target), action] {
    if (auto* t = ref.get()) action(*t);
  });
}

// The button component is its own click target, so the click runs the action stored in it.
void AddFacebookButton(App& app, std::string_view name, GameObject& parent, kit::FacebookAction action) {
  auto& object = Child(app, name, parent);
  auto& button = object.AddComponent<kit::FacebookButton>();
  button.action = action;
  OnClick(object, button, [](kit::FacebookButton& b) { b.OnClick(); });
}

}  // namespace

// Local references such as gameState, controller and facebook are kept through the function,
// because their fields are filled in step by step as the objects they need come into being.
void BuildGameScene(App& app) {
  StartSavedGameWriter(app);  // the kit saves at every count change: off the main thread
  app.CreateObject("Main Camera").AddComponent<kit::Toast>();
  auto& gameState = app.CreateObject("GameState").AddComponent<kit::GameStateObject>();

  auto& sounds = app.CreateObject("SoundBank");
  sounds.AddComponent<engine::AudioSource>();
  sounds.AddComponent<kit::SoundBank>();

  auto& map = app.CreateObject("Map");
  // A setting of 0 still gives one level, so neither the map nor the controller's list is left
  // empty.
  const std::size_t levelCount = std::max<std::size_t>(1, app.Shared<GameSceneSettings>().levelCount);
  // Map names count from 1, whereas the controller's list below is filled from index 0. Both loops
  // use levelCount and must keep doing so.
  for (std::size_t level = 1; level <= levelCount; ++level) Child(app, engine::Str("Level", level), map);
  auto& friendsManager = map.AddComponent<kit::FriendsManager>();
  app.CreateObject("NetworkFacade").AddComponent<kit::NetworkFacade>().friendsManager =
      engine::Ref<kit::FriendsManager>(&friendsManager);

  auto& canvas = app.CreateObject("Canvas");
  // The HUD starts inactive and is given to the controller below as its levelObject.
  auto& hud = Child(app, "HUD", canvas, false);
  for (auto name : kHudNames) {
    auto& text = Child(app, name, hud);
    text.AddComponent<engine::Text>();
    text.AddComponent<engine::Outline>();
  }
  Child(app, "Leaderboard", canvas).AddComponent<kit::LeaderboardDisplay>();

  auto& controllerObject = app.CreateObject("LevelController");
  auto& controller = controllerObject.AddComponent<kit::LevelController>();

  // This menu and the next two start inactive; the controller gets references to them below.
  auto& menuPlay = Child(app, "MenuPlay", canvas, false);
  menuPlay.AddComponent<kit::KitMenu>().showsLeaderboard = true;
  OnClick(Child(app, "Play", menuPlay), controller, [](kit::LevelController& c) { c.StartPlay(); });

  auto& menuComplete = Child(app, "MenuComplete", canvas, false);
  menuComplete.AddComponent<kit::KitMenu>().showsLeaderboard = true;
  menuComplete.AddComponent<kit::StarAnimation>();
  // The stars start hidden under the menu that carries the StarAnimation.
  for (int star = 1; star <= 3; ++star) Child(app, engine::Str("Star", star), menuComplete, false);
  // currentLevel is read at the click and not while building: after level 3 the button opens level
  // 4.
  OnClick(Child(app, "Next", menuComplete), controller,
          [](kit::LevelController& c) { c.OpenLevel(c.currentLevel + 1); });

  auto& menuFailed = Child(app, "MenuFailed", canvas, false);
  auto& failedMenu = menuFailed.AddComponent<kit::KitMenu>();
  // GoOn gets no click handler here; it is handed to the menu as its rewarded button. GiveUp, by
  // contrast, sets the game-over state directly.
  failedMenu.rewardedButton = engine::ObjectRef(&Child(app, "GoOn", menuFailed));
  failedMenu.rewardType = kit::RewardedAdsType::GetGoOn;
  OnClick(Child(app, "GiveUp", menuFailed), controller,
          [](kit::LevelController& c) { c.SetGameStatus(kit::GameState::GameOver); });

  AddFacebookButton(app, "LoginButton", canvas, kit::FacebookAction::LogIn);
  AddFacebookButton(app, "LogoutButton", canvas, kit::FacebookAction::LogOut);
  AddFacebookButton(app, "ShareButton", canvas, kit::FacebookAction::Share);
  AddFacebookButton(app, "LoginButton1", canvas, kit::FacebookAction::LogIn);
  AddFacebookButton(app, "LoginButton2", canvas, kit::FacebookAction::LogIn);
  // AddFacebookButton returns nothing, so the buttons are fetched by name; these strings must
  // match the names given above.
  gameState.loginButton1 = engine::ObjectRef(app.Find("LoginButton1"));
  gameState.loginButton2 = engine::ObjectRef(app.Find("LoginButton2"));
  auto& toastPanel = Child(app, "ToastPanel", canvas, false);
  toastPanel.AddComponent<engine::Text>();
  gameState.toastPanel = engine::ObjectRef(&toastPanel);
  gameState.requestsMarker = engine::ObjectRef(&Child(app, "RequestsMarker", canvas, false));
  gameState.loadingIndicator = engine::ObjectRef(&Child(app, "LoadingIndicator", canvas, false));

  // Clearing first makes the list exactly levelCount long. The texts repeat when there are more
  // levels than texts: with five levels, the fourth and fifth use the first and second texts
  // again.
  controller.levels.clear();
  for (std::size_t level = 0; level < levelCount; ++level)
    controller.levels.emplace_back(kLevels[level % kLevels.size()]);
  controller.targetDescriptions = {"Get %n points", "Clear all the blocks", "Bring the ingredients down",
                                   "Collect the items"};
  controller.mapObject = engine::ObjectRef(&map);
  controller.levelObject = engine::ObjectRef(&hud);
  controller.levelStartMenu = engine::ObjectRef(&menuPlay);
  controller.levelCompleteMenu = engine::ObjectRef(&menuComplete);
  controller.preFailedMenu = engine::ObjectRef(&menuFailed);

  // By now hud already holds its counters.
  BuildHud(app, hud);

  app.CreateObject("ScoreData").AddComponent<ScoreData>();

  // The database component and its three helpers share one object.
  auto& server = app.CreateObject("DatabaseHelper");
  server.AddComponent<DatabaseHelper>();
  server.AddComponent<GetDataHelper>();
  server.AddComponent<AddDataHelper>();
  server.AddComponent<UpdateDataHelper>();
  auto& facebook = app.CreateObject("FacebookManager").AddComponent<FacebookManager>();
  // The manager gets the plain LoginButton; the two numbered ones went to gameState.
  facebook.facebookButton = engine::ObjectRef(app.Find("LoginButton"));
  // The requests pop-up is the inbox.
  BuildRequestScreens(app, canvas);
  // Inbox is not created in this function, so the look-up has to follow BuildRequestScreens.
  facebook.apprequestPopup = engine::ObjectRef(canvas.FindChild("Inbox"));
  auto& giftsPopup = Child(app, "GiftsPopup", canvas, false);
  facebook.giftsPopup = engine::ObjectRef(&giftsPopup);

  // The gifts pop-up: the reward rows' container, the collect-all button and the row template
  // (inactive, beside the container so that rebuilding the rows never takes it).
  facebook.content = engine::ObjectRef(&Child(app, "Content", giftsPopup));
  OnClick(Child(app, "CollectAll", giftsPopup), facebook, [](FacebookManager& m) { m.CollectAll(); });
  auto& rewardRow = Child(app, "RewardRow", giftsPopup, false);
  // The row's references point at its own children, the picture and the caption, so each is
  // created under rewardRow.
  auto& row = rewardRow.AddComponent<OfflineFriendsData>();
  row.dp = engine::Ref<engine::Image>(&Child(app, "Picture", rewardRow).AddComponent<engine::Image>());
  row.userName = engine::Ref<engine::Text>(&Child(app, "Caption", rewardRow).AddComponent<engine::Text>());
  auto& collect = Child(app, "Collect", rewardRow);
  collect.AddComponent<engine::Button>();
  // The click is described by a target object and an operation name, not by a handler as in
  // OnClick. The name is plain text, so the compiler will not notice if it stops matching the
  // receiver.
  auto& sendCollect = collect.AddComponent<engine::ClickSends>();
  sendCollect.target = engine::ObjectRef(&rewardRow);
  sendCollect.operation = "OnCollect";
  facebook.friendsTemplate = engine::ObjectRef(&rewardRow);

  // Asking friends for a life or gems, and the requests pop-up.
  OnClick(Child(app, "AskLifeButton", canvas), facebook, [](FacebookManager& m) { m.CreateLifeObject(); });
  OnClick(Child(app, "AskGemsButton", canvas), facebook, [](FacebookManager& m) { m.CreateGemObject(); });
  OnClick(Child(app, "RequestsButton", canvas), facebook, [](FacebookManager& m) { m.GetRequests(); });
}

// Installs the bridge at registration, outside the scene's construction. BuildGameScene is passed
// on and not called here, and it reads GameSceneSettings when it runs, so a level count set before
// then takes effect.
void RegisterGameScene(App& app) {
  InstallSocialKitBridge(app);
  app.RegisterScene("game", BuildGameScene);
}

}  // namespace nectar
