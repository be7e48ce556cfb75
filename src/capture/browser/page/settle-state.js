typeof webcrateSettleState === 'function' ? webcrateSettleState() : null
