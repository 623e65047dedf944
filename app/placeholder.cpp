// Replaced by the bot's logic.
